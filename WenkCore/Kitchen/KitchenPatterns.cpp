#include "Kitchen/KitchenPatterns.h"

#include "Platform/Text.h"

#include <algorithm>

namespace wenk::KitchenPatterns {

namespace {

bool isDigit(char32_t c) { return QChar::isDigit(c); }

// Where a run of code points that `belongs` ends, walking back from `at`.
template <typename Belongs>
qsizetype backOver(QStringView text, qsizetype at, Belongs belongs)
{
    while (at > 0) {
        const char32_t c = Text::codePointBefore(text, at);
        if (!belongs(c)) break;
        at -= QChar::requiresSurrogates(c) ? 2 : 1;
    }
    return at;
}

} // namespace

std::optional<Count> trailingCount(QStringView text)
{
    // `$` also matches before one line terminator (CR LF counts as one) that ends the text.
    QList<qsizetype> ends = {text.size()};
    if (text.endsWith(u"\r\n")) ends.append(text.size() - 2);
    else if (!text.isEmpty() && Regex::isLineTerminator(text.back().unicode())) ends.append(text.size() - 1);
    for (const qsizetype end : ends) {
        const qsizetype digits = backOver(text, end, isDigit);
        if (digits == end) continue;
        const qsizetype sign = backOver(text, digits, Regex::isSpaceCharacter);
        if (sign == 0 || (text[sign - 1] != u'x' && text[sign - 1] != u'×')) continue;
        return Count{backOver(text, sign - 1, Regex::isSpaceCharacter), text.sliced(digits, end - digits).toString()};
    }
    return std::nullopt;
}

QString withoutParenthesized(QStringView text)
{
    // `.` stops at line terminators: each line loses the span from its first
    // "(" to its last ")" after it.
    QString out;
    out.reserve(text.size());
    qsizetype lineStart = 0;
    while (lineStart <= text.size()) {
        qsizetype lineEnd = lineStart;
        while (lineEnd < text.size() && !Regex::isLineTerminator(text[lineEnd].unicode())) ++lineEnd;
        const QStringView line = text.sliced(lineStart, lineEnd - lineStart);
        const qsizetype open = line.indexOf(u'(');
        const qsizetype close = line.lastIndexOf(u')');
        if (open >= 0 && close > open) {
            out += line.first(open);
            out += line.sliced(close + 1);
        } else {
            out += line;
        }
        if (lineEnd == text.size()) break;
        out += text[lineEnd];
        lineStart = lineEnd + 1;
    }
    return out;
}

bool isTagLine(QStringView text)
{
    // Runs of non-space characters between white space; each run must begin
    // with "#" and a character that is no "#" (the rest of a run, "#" too,
    // belongs to that tag). Nothing may come before the first run. `$` also
    // matches before a final line terminator, which is white space anyway.
    if (text.isEmpty() || text.front() != u'#') return false;
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype units = 1;
        char32_t c = Text::codePointAt(text, i, units);
        if (Regex::isSpaceCharacter(c)) {
            i += units;
            continue;
        }
        // A run starts here.
        if (c != u'#' || i + 1 >= text.size()) return false;
        qsizetype second = 1;
        c = Text::codePointAt(text, i + 1, second);
        if (c == u'#' || Regex::isSpaceCharacter(c)) return false;
        i += 1 + second;
        while (i < text.size()) {
            c = Text::codePointAt(text, i, units);
            if (Regex::isSpaceCharacter(c)) break;
            i += units;
        }
    }
    return true;
}

namespace {

template <typename Belongs>
qsizetype forwardOver(QStringView text, qsizetype at, Belongs belongs)
{
    while (at < text.size()) {
        qsizetype units = 1;
        if (!belongs(Text::codePointAt(text, at, units))) break;
        at += units;
    }
    return at;
}

// Past the farthest a duration can reach from `start`: a number, spaces, a
// range word of at most three characters, spaces, a number, spaces, a unit
// word of at most eight, and the character \b looks at. Each run is skipped
// from a point no earlier than where the match could be in it, so the
// region always holds the whole match; it is short, so one anchored try
// costs little whatever the engine does with it.
qsizetype durationBound(QStringView text, qsizetype start)
{
    const auto number = [](char32_t c) { return QChar::isDigit(c) || c == u'.' || c == u','; };
    qsizetype at = forwardOver(text, start, number);
    at = forwardOver(text, at, Regex::isSpaceCharacter);
    at = std::min(text.size(), at + 3);
    at = forwardOver(text, at, Regex::isSpaceCharacter);
    at = forwardOver(text, at, number);
    at = forwardOver(text, at, Regex::isSpaceCharacter);
    return std::min(text.size(), at + 8 + 2);
}

} // namespace

std::optional<Regex::Match> firstMatchAtDigitRuns(const QString &text, const Regex &anchored)
{
    qsizetype i = 0;
    bool inRun = false;
    while (i < text.size()) {
        qsizetype units = 1;
        const bool digit = isDigit(Text::codePointAt(text, i, units));
        if (digit && !inRun) {
            if (auto match = anchored.firstMatchIn(text, i, durationBound(text, i) - i)) return match;
        }
        inRun = digit;
        i += units;
    }
    return std::nullopt;
}

} // namespace wenk::KitchenPatterns

#include "Store/FuzzyMatch.h"

#include "Platform/Blanks.h"
#include "Platform/Text.h"

#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

using namespace Qt::StringLiterals;

namespace wenk::FuzzyMatch {

namespace {

bool isAscii(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80) return false;
    return true;
}

bool isLetterOrDigit(char32_t c)
{
    if (c < 0x80) return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    return u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC)
        || u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// The character that ends just before `at`, judged by its base: marks and
// joiners that extend it do not make a word start.
bool followsLetterOrDigit(QStringView text, qsizetype at)
{
    char32_t c = Text::codePointBefore(text, at);
    if (c < 0x80) return isLetterOrDigit(c);
    for (at -= c > 0xFFFF ? 2 : 1; at > 0 && u_hasBinaryProperty(UChar32(c), UCHAR_GRAPHEME_EXTEND);
         at -= c > 0xFFFF ? 2 : 1)
        c = Text::codePointBefore(text, at);
    return isLetterOrDigit(c);
}

// The user-perceived characters of a text.
QList<QStringView> characters(QStringView text)
{
    QList<QStringView> out;
    out.reserve(text.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        out.append(text.sliced(start, end - start));
        start = end;
    }
    return out;
}

bool isBlankCharacter(QStringView character)
{
    return !character.isEmpty() && Blanks::isBlankOrLineBreak(character.front());
}

// The query's non-blank characters in order, each at the earliest fit after
// the previous one, within 2n + 2 characters of the text.
bool isCloseSubsequence(const QList<QStringView> &query, const QList<QStringView> &text)
{
    qsizetype n = 0, first = -1, last = -1, from = 0;
    for (QStringView q : query) {
        if (isBlankCharacter(q)) continue;
        qsizetype at = from;
        while (at < text.size() && text[at] != q) ++at;
        if (at == text.size()) return false;
        if (first < 0) first = at;
        last = at;
        from = at + 1;
        ++n;
    }
    return n == 0 || last - first + 1 <= 2 * n + 2;
}

std::optional<Tier> subsequenceTier(QStringView q, QStringView f)
{
    // Each query unit in order among the text's units: without that, no
    // character-wise fit exists either, and most texts end here.
    qsizetype from = 0;
    for (QChar c : q) {
        if (Blanks::isBlankOrLineBreak(c)) continue;
        from = f.indexOf(c, from);
        if (from < 0) return std::nullopt;
        ++from;
    }
    QList<QStringView> text, query;
    // ASCII without CR has one unit per character (CR LF is one character).
    if (isAscii(q) && isAscii(f) && !f.contains(u'\r') && !q.contains(u'\r')) {
        text.reserve(f.size());
        for (qsizetype i = 0; i < f.size(); ++i) text.append(f.sliced(i, 1));
        for (qsizetype i = 0; i < q.size(); ++i) query.append(q.sliced(i, 1));
    } else {
        text = characters(f);
        query = characters(q);
    }
    if (!isCloseSubsequence(query, text)) return std::nullopt;
    return Tier::subsequence;
}

} // namespace

QString fold(QStringView text)
{
    return Text::folded(text, Text::FoldAll);
}

QString prepared(QStringView query)
{
    return fold(Blanks::trimmed(query));
}

std::optional<Tier> tier(QStringView q, QStringView text)
{
    if (q.isEmpty()) return Tier::prefix;
    // Ranking folds every title on every keystroke: plain ASCII, most titles,
    // is lower-cased into a buffer kept by the thread instead of a new string.
    thread_local QString buffer;
    QStringView f;
    QString folded;
    if (isAscii(text)) {
        buffer.resize(text.size());
        QChar *out = buffer.data();
        for (QChar c : text) *out++ = (c >= u'A' && c <= u'Z') ? QChar(c.unicode() + 32) : c;
        f = buffer;
    } else {
        folded = fold(text);
        f = folded;
    }
    return foldedTier(q, f);
}

std::optional<Tier> foldedTier(QStringView q, QStringView f)
{
    if (q.isEmpty()) return Tier::prefix;
    if (f.startsWith(q)) return Tier::prefix;

    qsizetype at = Text::indexOfShort(f, q);
    if (at >= 0) {
        for (; at >= 0; at = Text::indexOfShort(f, q, at + 1))
            if (!followsLetterOrDigit(f, at)) return Tier::wordStart;
        return Tier::substring;
    }
    return subsequenceTier(q, f);
}

bool isStrongMatch(QStringView query, QStringView text)
{
    const auto t = tier(prepared(query), text);
    return t && *t >= Tier::substring;
}

QList<Note> rank(const QList<Note> &notes, QStringView query, qsizetype limit)
{
    const QString q = prepared(query);
    struct Fit {
        int tier;
        qsizetype position;
    };
    QList<Fit> fits;
    for (qsizetype p = 0; p < notes.size(); ++p) {
        const Note &note = notes[p];
        auto best = tier(q, note.title());
        if (best != Tier::prefix) {
            if (const auto stem = note.fileStem()) {
                const auto byFile = tier(q, *stem);
                if (byFile && (!best || *byFile > *best)) best = byFile;
            }
        }
        if (best) fits.append({int(*best), p});
    }
    std::stable_sort(fits.begin(), fits.end(), [&](const Fit &a, const Fit &b) {
        if (a.tier != b.tier) return a.tier > b.tier;
        return notes[a.position].modified > notes[b.position].modified;
    });

    QList<Note> ranked;
    const qsizetype count = std::min(limit, fits.size());
    for (qsizetype i = 0; i < count; ++i) ranked.append(notes[fits[i].position]);
    return ranked;
}

} // namespace wenk::FuzzyMatch

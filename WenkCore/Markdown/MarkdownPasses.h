#pragma once

// Helpers shared by the HTML and plain-text conversions; not for other users.

#include "Markdown/HighlightPatterns.h"
#include "Platform/Regex.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace wenk::MarkdownHTML::detail {

inline constexpr char16_t placeholderOpen = 0xE000;
inline constexpr char16_t placeholderClose = 0xE001;

// One pass: every match of `re` in `text`, left to right, replaced by what
// `handler` makes of it; the text between matches is copied.
template <typename Handler>
QString replaceMatches(const Regex &re, const QString &text, Handler &&handler)
{
    QString out;
    qsizetype last = 0;
    re.forEachMatch(text, [&](const Regex::Match &m) {
        if (out.isNull()) out.reserve(text.size() + 16);
        out += QStringView(text).sliced(last, m.start() - last);
        out += handler(m);
        last = m.end();
        return true;
    });
    if (last == 0 && out.isNull()) return text;
    out += QStringView(text).sliced(last);
    return out;
}

// A match of one of the hand readers (ExportPatterns), read as a pass reads
// an engine's match.
struct Found {
    const QString &text;
    const HighlightPatterns::Match &match;

    bool hasGroup(int n) const { return match.hasGroup(n); }
    QStringView capturedView(int n) const
    {
        return hasGroup(n) ? QStringView(text).sliced(match.group(n).location, match.group(n).length) : QStringView();
    }
    QString captured(int n) const { return capturedView(n).toString(); }
};
using Reader = void (*)(QStringView, const HighlightPatterns::Visit &);

// replaceMatches with a hand reader in place of the engine.
template <typename Handler>
QString replaceReads(Reader read, const QString &text, Handler &&handler)
{
    QString out;
    qsizetype last = 0;
    read(text, [&](const HighlightPatterns::Match &m) {
        if (out.isNull()) out.reserve(text.size() + 16);
        out += QStringView(text).sliced(last, m.whole.location - last);
        out += handler(Found{text, m});
        last = m.whole.end();
    });
    if (last == 0 && out.isNull()) return text;
    out += QStringView(text).sliced(last);
    return out;
}

// What one scan of a text finds that a pass needs: each pass runs only when
// its construct can occur at all. Passes only take text away or put in
// placeholders and entities, so what a scan of the input did not find, no
// later pass can.
struct Marks {
    bool placeholder = false; // U+E000 or U+E001
    bool backslash = false;
    bool backtick = false;
    bool image = false;       // "!["
    bool linkMiddle = false;  // "]("
    bool lessThan = false;
    bool webAddress = false;  // "http" or "www."
    bool hash = false;
    bool escapable = false;   // & < > "
    bool star = false;
    bool underscore = false;
    bool doubleStar = false;
    bool doubleUnderscore = false;
    bool tripleStar = false;
    bool tripleUnderscore = false;
    bool doubleTilde = false;
    bool doubleEquals = false;

    bool emphasis() const { return star || underscore || doubleTilde || doubleEquals; }
};

Marks scan(QStringView text);

// The text without the placeholder marks, so no text of a note can pose as a
// stashed fragment.
QString withoutPlaceholderMarks(const QString &text);

// The first character after at most three leading blanks (space or tab), or
// 0 when there is none: a cheap test before the block patterns that need one
// particular character there.
QChar afterShortIndent(QStringView line);

// Where the quote marker at the start of the line ends, as quoteMarkerRegex
// reads it: a quote nested thousands deep reads one marker per level, and a
// call of the engine costs more than the reading.
std::optional<qsizetype> quoteMarkerEnd(QStringView line);

// Whether the line can be a list item at all: its first character after
// blanks is a bullet or a digit.
bool mayBeListItem(QStringView line);

// A line as listItemRegex reads it, read by hand: the pattern runs on most
// lines of a note, and a call costs more than the reading. A test holds both
// to the same results.
struct ListItemParts {
    QStringView indent;              // group 1
    QStringView marker;              // group 2
    std::optional<QStringView> text; // group 3, absent when the line ends after the marker
};
std::optional<ListItemParts> listItemParts(QStringView line);

// A line as headingRegex reads it, likewise by hand.
struct HeadingParts {
    qsizetype level = 0; // the length of group 1
    QStringView text;    // group 2
};
std::optional<HeadingParts> headingParts(QStringView line);

// The to-do box at the start of a list item's text, as taskRegex matches
// it: "[ ]", "[x]" or "[X]", then blanks or the end. An item's text holds no
// line terminators, so the pattern's "$" is the end of the text here.
struct TaskBox {
    QChar mark;     // ' ', 'x' or 'X'
    qsizetype end;  // where the item's own text starts
};
std::optional<TaskBox> taskBox(QStringView itemText);

// Whether the line closes a code fence opened with `run`: only the run's
// character, at least as many of it, indented by any amount.
bool closesFence(QStringView line, QStringView run);

} // namespace wenk::MarkdownHTML::detail

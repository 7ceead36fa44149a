#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

// The two kinds of white space that the note text rules trim: blanks (the
// Unicode space separators and tab) and blanks with line breaks (also LF, VT,
// FF, CR, NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR).
namespace wenk::Blanks {

inline bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// The indentation and separating white space of Markdown lines: only space and tab.
inline bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

inline bool isBlankOrLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return isBlank(c) || (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

template <typename Pred>
QStringView trimmed(QStringView text, Pred drop)
{
    qsizetype start = 0, end = text.size();
    while (start < end && drop(text[start])) ++start;
    while (end > start && drop(text[end - 1])) --end;
    return text.sliced(start, end - start);
}

inline QStringView trimmed(QStringView text) { return trimmed(text, isBlank); }
inline QStringView trimmedWithLineBreaks(QStringView text) { return trimmed(text, isBlankOrLineBreak); }

} // namespace wenk::Blanks

namespace wenk {

// The width of a line's leading white space: a space counts 1, a tab 4. The
// nesting of list items and to-dos everywhere (export, block moves).
inline qsizetype indentWidth(QStringView text)
{
    qsizetype width = 0;
    for (const QChar c : text) {
        if (c == u' ') width += 1;
        else if (c == u'\t') width += 4;
        else break;
    }
    return width;
}

} // namespace wenk

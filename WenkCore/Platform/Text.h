#pragma once

#include <QCollatorSortKey>
#include <QString>
#include <QStringView>

namespace wenk::Text {

enum Fold : unsigned {
    FoldCase = 1u << 0,
    FoldDiacritics = 1u << 1,
    FoldWidth = 1u << 2,
    FoldAll = FoldCase | FoldDiacritics | FoldWidth,
};

// The text with case, diacritics and/or width differences removed, for
// comparing what a user types with what a note holds («Crème» ~ «creme»).
QString folded(QStringView text, unsigned folds = FoldAll);

// Whether the text is in Unicode's composed form (NFC), and the text in that
// form: canonically equivalent texts ("é" and "e" with a combining acute)
// have one composed form.
bool isComposed(QStringView text);
QString composed(QStringView text);

// Lower-cases with the Unicode default mapping, independent of the locale: the
// comparison of tag names, link names and titles.
inline QString lowercased(QStringView text) { return text.toString().toLower(); }

// Where a short `needle` (two or three units, say) first stands at or after
// `from`, or -1; the same as QStringView::indexOf, which is many times
// slower for a string than for one character, and scans of whole notes look
// for "```", "](" or "[[".
inline qsizetype indexOfShort(QStringView text, QStringView needle, qsizetype from = 0)
{
    if (needle.isEmpty()) return text.indexOf(needle, from);
    const QStringView rest = needle.sliced(1);
    for (qsizetype at = text.indexOf(needle.front(), from); at >= 0; at = text.indexOf(needle.front(), at + 1))
        if (text.sliced(at + 1).startsWith(rest)) return at;
    return -1;
}

// The code point at `i` and the units it takes (2 for a surrogate pair); a
// lone surrogate stands for itself, as pattern matching reads it.
inline char32_t codePointAt(QStringView text, qsizetype i, qsizetype &units)
{
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        units = 2;
        return QChar::surrogateToUcs4(c, text[i + 1]);
    }
    units = 1;
    return c.unicode();
}

// The code point that ends just before `i` (> 0).
inline char32_t codePointBefore(QStringView text, qsizetype i)
{
    const QChar c = text[i - 1];
    if (c.isLowSurrogate() && i >= 2 && text[i - 2].isHighSurrogate()) return QChar::surrogateToUcs4(text[i - 2], c);
    return c.unicode();
}

// The file manager's order: case-insensitive, digits compared as numbers
// ("Notes 2" before "Notes 10"), by the user's locale.
int localizedStandardCompare(QStringView a, QStringView b);
inline bool localizedStandardLess(QStringView a, QStringView b)
{
    return localizedStandardCompare(a, b) < 0;
}
// The same order as a key made once per text, for sorting many texts:
// keys compare as their texts do.
QCollatorSortKey localizedStandardKey(const QString &text);

// Whether `haystack` contains `needle`, ignoring case, diacritics and width.
bool localizedStandardContains(QStringView haystack, QStringView needle);

// The number of user-perceived characters (grapheme clusters); a CR LF pair is one.
qsizetype characterCount(QStringView text);
// The first `count` user-perceived characters of the text (all of it when it
// has fewer).
QString leadingCharacters(const QString &text, qsizetype count);
// The longest run of whole user-perceived characters from the start whose
// UTF-8 fits `maxBytes`.
QString fittingPrefix(const QString &text, qsizetype maxBytes);

} // namespace wenk::Text

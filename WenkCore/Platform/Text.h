#pragma once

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

// Lower-cases with the Unicode default mapping, independent of the locale: the
// comparison of tag names, link names and titles.
inline QString lowercased(QStringView text) { return text.toString().toLower(); }

// The file manager's order: case-insensitive, digits compared as numbers
// ("Notes 2" before "Notes 10"), by the user's locale.
int localizedStandardCompare(QStringView a, QStringView b);
inline bool localizedStandardLess(QStringView a, QStringView b)
{
    return localizedStandardCompare(a, b) < 0;
}

// Whether `haystack` contains `needle`, ignoring case, diacritics and width.
bool localizedStandardContains(QStringView haystack, QStringView needle);

// The number of user-perceived characters (grapheme clusters); a CR LF pair is one.
qsizetype characterCount(QStringView text);

} // namespace wenk::Text

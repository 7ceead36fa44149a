#pragma once

#include <QString>
#include <QStringView>

// The text rules the kitchen code shares: how item names, headings and words
// are folded for comparison, and how long a text is as the user counts it.
namespace wenk::KitchenText {

// Case and diacritics folded independently of the locale ("Crème" reads as
// "creme"), "ß" as "ss", white space and line breaks trimmed from both ends.
// Widths are not folded: that would turn "½" into "1⁄2".
QString folded(QStringView text);

// The number of user-perceived characters (grapheme clusters).
qsizetype length(QStringView text);

} // namespace wenk::KitchenText

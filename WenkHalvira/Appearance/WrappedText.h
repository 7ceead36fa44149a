#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace wenk {

// The lines a text is drawn in within `width`: broken between words, inside
// a word only when one word is longer than a line, at most `maxLines` of
// them, the last ending in an ellipsis when text is left over. Rows that
// draw wrapped text measure their height from the same lines they paint.
QStringList wrappedLines(const QString &text, const QFont &font, double width, int maxLines);

} // namespace wenk

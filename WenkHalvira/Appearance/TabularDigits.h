#pragma once

#include <QFontMetricsF>
#include <QRectF>
#include <QString>

class QPainter;

namespace wenk {

// Figures of equal width, so that counts and amounts in a column line up and a
// changing number does not shift its neighbours. Qt's fonts here cannot switch
// on the font's own tabular figures, so each digit is set in a cell as wide as
// the font's widest digit, centred in it; other characters keep their advance.
namespace TabularDigits {

double width(const QFontMetricsF &metrics, const QString &text);

// Draws `text` with the painter's font and pen in `rect`; `alignment` takes
// the horizontal and vertical flags of `QPainter::drawText`.
void draw(QPainter &painter, const QRectF &rect, int alignment, const QString &text);

} // namespace TabularDigits
} // namespace wenk

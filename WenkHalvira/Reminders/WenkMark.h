#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace wenk {

// The brand mark, an arch with a dot above it, drawn to fit `bounds` at its
// own aspect ratio (460 : 710) and centred there.
void paintWenkMark(QPainter &painter, const QRectF &bounds, const QColor &stem, const QColor &dot);

// Width of the mark drawn `height` high.
double wenkMarkWidth(double height);

} // namespace wenk

/*
 * Paints an arch with a dot above it from fixed design coordinates, scaled and centred into the
 * caller's rectangle. The painter's state is saved and restored around the drawing.
 */
#include "Reminders/WenkMark.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace wenk {

namespace {
// The mark's design box.
constexpr double boxX = 282, boxY = 150, boxW = 460, boxH = 710;
} // namespace

// A height of 71 gives a width of 46.
double wenkMarkWidth(double height)
{
    return height * boxW / boxH;
}

void paintWenkMark(QPainter &painter, const QRectF &bounds, const QColor &stem, const QColor &dot)
{
    // The smaller ratio wins, so the mark fits both ways. Bounds of 100 by 71 give 0.1, a mark 46
    // wide and 27 free on each side.
    const double s = std::min(bounds.height() / boxH, bounds.width() / boxW);
    const double ox = bounds.left() + (bounds.width() - boxW * s) / 2 - boxX * s;
    const double oy = bounds.top() + (bounds.height() - boxH * s) / 2 - boxY * s;
    const auto at = [&](double x, double y) { return QPointF(ox + x * s, oy + y * s); };

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    // The stem: up the left leg, over the top in a half circle, down the right.
    QPainterPath stemPath(at(330, 812));
    stemPath.lineTo(at(330, 548));
    const double radius = 182 * s;
    const QPointF centre = at(512, 548);
    // Starts at 180°, the point (330, 548) just reached, and sweeps clockwise over the top to
    // (694, 548).
    stemPath.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), 180, -180);
    stemPath.lineTo(at(694, 812));
    // Half the width, 48, reaches from 330 out to the box's left edge at 282.
    QPen pen(stem, 96 * s, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(stemPath);

    painter.setPen(Qt::NoPen);
    painter.setBrush(dot);
    const double d = 144 * s;
    const QPointF dotCentre = at(512, 222);
    painter.drawEllipse(QRectF(dotCentre.x() - d / 2, dotCentre.y() - d / 2, d, d));
    painter.restore();
}

} // namespace wenk

/*
 * Draws the to-do box with geometry derived from its side, so that border, corners and check mark
 * scale together; paint centres the square and calls the two helpers when it is ticked.
 */
#include "Todos/TaskCheckbox.h"

#include <QPainter>

#include <algorithm>

namespace wenk::TaskCheckbox {

double checkLineWidth(double side)
{
    // The minimum takes over below a side of about 12.3; a side of 16 gives 2.08.
    return std::max(side * 0.13, 1.6);
}

QPainterPath checkPath(const QRectF &rect)
{
    const double x = rect.x(), y = rect.y(), w = rect.width();
    QPainterPath path;
    // Both axes use the width, so the rectangle has to be square for the mark to fit.
    path.moveTo(x + 0.26 * w, y + 0.52 * w);
    path.lineTo(x + 0.43 * w, y + 0.72 * w);
    path.lineTo(x + 0.76 * w, y + 0.30 * w);
    return path;
}

void paint(QPainter &painter, const QRectF &rect, double side, bool checked, const Theme &theme)
{
    const QRectF box(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (!checked) {
        // Stroked inside its border: the line stays within the frame.
        const QRectF inner = box.adjusted(openLine / 2, openLine / 2, -openLine / 2, -openLine / 2);
        painter.setPen(QPen(theme.listMuted, openLine));
        painter.setBrush(Qt::NoBrush);
        // The path runs half a line inside the frame, so its radius shrinks by as much: 16 * 0.26
        // - 0.75 = 3.41.
        const double radius = std::max(0.0, side * openRadius - openLine / 2);
        painter.drawRoundedRect(inner, radius, radius);
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.accent);
        painter.drawRoundedRect(box, side * filledRadius, side * filledRadius);
        QPen pen(theme.isDark ? theme.editorBG : QColor(Qt::white), checkLineWidth(side));
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(checkPath(box));
    }
    painter.restore();
}

} // namespace wenk::TaskCheckbox

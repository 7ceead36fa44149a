#pragma once

#include "Appearance/Theme.h"

#include <QPainterPath>
#include <QRectF>

class QPainter;

// The box at the start of every to-do row: an outlined rounded square for an
// open to-do, a filled one with a check mark for a ticked one. Drawn with the
// painter; it keeps no state and takes no input.
namespace wenk::TaskCheckbox {

// The open box's corner radius is a little smaller than the filled one's.
constexpr double openRadius = 0.26;
constexpr double filledRadius = 0.28;
constexpr double openLine = 1.5;

// The check mark's line: 0.13 of the side, never thinner than 1.6.
double checkLineWidth(double side);
// The open check-mark path in a square: a short stroke down, a longer one up.
QPainterPath checkPath(const QRectF &rect);
// Draws the box of `side` centred in `rect`.
void paint(QPainter &painter, const QRectF &rect, double side, bool checked, const Theme &theme);

} // namespace wenk::TaskCheckbox

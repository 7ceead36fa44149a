#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>

class QPainter;

namespace wenk {

// The small symbols of the note list, drawn with the painter in the theme's
// colours so they match every theme without an icon set: badges, to-do
// progress, folder and file marks, disclosure chevrons, the header's
// buttons and the empty states. An unknown name draws nothing.
namespace ListGlyphs {

void draw(QPainter *painter, const QString &symbol, const QRectF &box, const QColor &colour);
// The symbol as an icon for buttons.
QIcon icon(const QString &symbol, const QColor &colour, int size = 16);
// Whether the name is one of ours.
bool knows(const QString &symbol);

} // namespace ListGlyphs

} // namespace wenk

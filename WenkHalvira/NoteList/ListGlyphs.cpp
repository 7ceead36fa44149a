/*
 * Keeps a table from symbol names to small drawing functions, which work in a unit square and take
 * their colour as an argument. draw() looks a name up, maps the unit square onto the middle of the
 * given box and runs the function between a save and a restore, so the functions are free to
 * change pen, brush and transform. icon() goes through draw() as well, painting into a pixmap and
 * adding a paler copy for the disabled state.
 */
#include "NoteList/ListGlyphs.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>

#include <cmath>
#include <functional>

namespace wenk::ListGlyphs {

using namespace Qt::StringLiterals;

namespace {

// Each glyph draws in a unit box (0..1 both ways), scaled to the target.
using Drawer = std::function<void(QPainter &, const QColor &)>;

// The width is in unit-box terms and grows with the painter's scale: 0.11 in a box 10 pixels wide
// is a line of 1.1 pixels. Round caps reach half a width past each end, so shapes need that much
// room at the border.
QPen stroke(const QColor &colour, double width = 0.11)
{
    QPen pen(colour, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

void star(QPainter &p, const QColor &c)
{
    QPainterPath path;
    // Ten points, 36 degrees apart, alternate between radius 0.5 and 0.22. As y grows downwards,
    // starting at -90 degrees puts the first tip at the top, at y 0.05. The centre sits at 0.55
    // because the lowest tips reach only 0.40 below it, to about 0.95.
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 ? 0.22 : 0.5;
        const double a = -M_PI / 2 + i * M_PI / 5;
        const QPointF point(0.5 + r * std::cos(a), 0.55 + r * std::sin(a));
        if (i == 0) path.moveTo(point);
        else path.lineTo(point);
    }
    path.closeSubpath();
    p.fillPath(path, c);
}

void pin(QPainter &p, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(0.28, 0.02, 0.44, 0.44));
    p.setPen(stroke(c, 0.12));
    p.drawLine(QPointF(0.5, 0.45), QPointF(0.5, 0.98));
}

void lock(QPainter &p, const QColor &c)
{
    p.setPen(stroke(c, 0.12));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so this is
    // the upper half of the ellipse. It ends at y 0.35, where the two lines carry the shackle down
    // into the body.
    p.drawArc(QRectF(0.27, 0.05, 0.46, 0.6), 0, 180 * 16);
    p.drawLine(QPointF(0.27, 0.35), QPointF(0.27, 0.45));
    p.drawLine(QPointF(0.73, 0.35), QPointF(0.73, 0.45));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(0.12, 0.42, 0.76, 0.56), 0.1, 0.1);
}

void warning(QPainter &p, const QColor &c)
{
    QPainterPath path;
    path.moveTo(0.5, 0.04);
    path.lineTo(0.98, 0.94);
    path.lineTo(0.02, 0.94);
    path.closeSubpath();
    p.fillPath(path, c);
    // The mark is white whatever the colour passed in, and must come after the fill or it would be
    // covered.
    p.setPen(stroke(Qt::white, 0.12));
    p.drawLine(QPointF(0.5, 0.36), QPointF(0.5, 0.62));
    // A single point drawn with a round cap becomes a dot as wide as the pen, 0.12.
    p.drawPoint(QPointF(0.5, 0.8));
}

void circle(QPainter &p, const QColor &c)
{
    p.setPen(stroke(c, 0.1));
    // draw() hands over the painter with the caller's brush still set, so an outline has to clear
    // it or the shape would be filled.
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(0.08, 0.08, 0.84, 0.84));
}

void checkCircle(QPainter &p, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(0.04, 0.04, 0.92, 0.92));
    p.setPen(stroke(Qt::white, 0.12));
    p.drawPolyline(QPolygonF({QPointF(0.28, 0.52), QPointF(0.44, 0.68), QPointF(0.72, 0.34)}));
}

void document(QPainter &p, const QColor &c)
{
    p.setPen(stroke(c, 0.09));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.18, 0.06, 0.64, 0.88), 0.08, 0.08);
    for (double y : {0.32, 0.5, 0.68}) p.drawLine(QPointF(0.32, y), QPointF(0.68, y));
}

// The person is drawn in white on top of the folder, so it relies on the filled form to stand out;
// the table asks for it only together with filled.
void folder(QPainter &p, const QColor &c, bool filled, bool person)
{
    QPainterPath path;
    path.moveTo(0.04, 0.2);
    path.lineTo(0.38, 0.2);
    path.lineTo(0.46, 0.3);
    path.lineTo(0.96, 0.3);
    path.lineTo(0.96, 0.86);
    path.lineTo(0.04, 0.86);
    path.closeSubpath();
    if (filled) {
        p.fillPath(path, c);
    } else {
        p.setPen(stroke(c, 0.08));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    if (person) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(0.58, 0.42, 0.16, 0.16));
        p.drawChord(QRectF(0.5, 0.6, 0.32, 0.3), 0, 180 * 16);
    }
}

// Draws the right-pointing shape around the origin, so that the rotation turns it about the middle
// of the box. Positive angles turn clockwise on screen: 90 points down, 180 left. The moved origin
// stays in the painter until draw() restores it.
void chevron(QPainter &p, const QColor &c, double angle)
{
    p.translate(0.5, 0.5);
    p.rotate(angle);
    p.setPen(stroke(c, 0.14));
    p.drawPolyline(QPolygonF({QPointF(-0.14, -0.3), QPointF(0.16, 0), QPointF(-0.14, 0.3)}));
}

void magnifier(QPainter &p, const QColor &c)
{
    p.setPen(stroke(c, 0.08));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(0.1, 0.1, 0.56, 0.56));
    p.drawLine(QPointF(0.58, 0.58), QPointF(0.9, 0.9));
}

void trash(QPainter &p, const QColor &c, bool slash)
{
    p.setPen(stroke(c, 0.08));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(0.12, 0.2), QPointF(0.88, 0.2));
    p.drawLine(QPointF(0.38, 0.08), QPointF(0.62, 0.08));
    p.drawPolyline(QPolygonF({QPointF(0.2, 0.2), QPointF(0.26, 0.94), QPointF(0.74, 0.94), QPointF(0.8, 0.2)}));
    if (slash) p.drawLine(QPointF(0.08, 0.08), QPointF(0.92, 0.98));
}

// Built at the first call and kept for the rest of the run. Functions that need more than a
// painter and a colour are wrapped in lambdas that fix the extra arguments.
const QHash<QString, Drawer> &table()
{
    static const QHash<QString, Drawer> drawers = {
        {u"star.fill"_s, star},
        {u"pin.fill"_s, pin},
        {u"lock.fill"_s, lock},
        {u"exclamationmark.triangle.fill"_s, warning},
        {u"circle"_s, circle},
        {u"checkmark.circle.fill"_s, checkCircle},
        {u"doc.text"_s, document},
        {u"note.text"_s, document},
        {u"folder"_s, [](QPainter &p, const QColor &c) { folder(p, c, false, false); }},
        {u"folder.fill"_s, [](QPainter &p, const QColor &c) { folder(p, c, true, false); }},
        {u"folder.fill.badge.person.crop"_s, [](QPainter &p, const QColor &c) { folder(p, c, true, true); }},
        {u"chevron.right"_s, [](QPainter &p, const QColor &c) { chevron(p, c, 0); }},
        {u"chevron.down"_s, [](QPainter &p, const QColor &c) { chevron(p, c, 90); }},
        {u"chevron.left"_s, [](QPainter &p, const QColor &c) { chevron(p, c, 180); }},
        {u"magnifyingglass"_s, magnifier},
        {u"trash"_s, [](QPainter &p, const QColor &c) { trash(p, c, false); }},
        {u"trash.slash"_s, [](QPainter &p, const QColor &c) { trash(p, c, true); }},
        {u"number"_s,
         [](QPainter &p, const QColor &c) {
             p.setPen(stroke(c, 0.08));
             p.drawLine(QPointF(0.38, 0.1), QPointF(0.3, 0.9));
             p.drawLine(QPointF(0.7, 0.1), QPointF(0.62, 0.9));
             p.drawLine(QPointF(0.12, 0.36), QPointF(0.9, 0.36));
             p.drawLine(QPointF(0.1, 0.64), QPointF(0.88, 0.64));
         }},
        {u"tag.slash"_s,
         [](QPainter &p, const QColor &c) {
             p.setPen(stroke(c, 0.08));
             p.setBrush(Qt::NoBrush);
             p.drawPolygon(QPolygonF({QPointF(0.1, 0.1), QPointF(0.5, 0.1), QPointF(0.92, 0.52), QPointF(0.52, 0.92),
                                      QPointF(0.1, 0.5)}));
             p.drawLine(QPointF(0.06, 0.94), QPointF(0.94, 0.06));
         }},
        {u"sun.max"_s,
         [](QPainter &p, const QColor &c) {
             p.setPen(stroke(c, 0.08));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QRectF(0.3, 0.3, 0.4, 0.4));
             // Eight rays, 45 degrees apart, run from radius 0.32 to 0.46. With the round cap of
             // 0.04 the outer ends just touch the edge of the unit box at 0.5.
             for (int i = 0; i < 8; ++i) {
                 const double a = i * M_PI / 4;
                 p.drawLine(QPointF(0.5 + 0.32 * std::cos(a), 0.5 + 0.32 * std::sin(a)),
                            QPointF(0.5 + 0.46 * std::cos(a), 0.5 + 0.46 * std::sin(a)));
             }
         }},
        {u"clock"_s,
         [](QPainter &p, const QColor &c) {
             // circle() leaves its pen and its empty brush set, and the hands are drawn with them.
             circle(p, c);
             p.drawPolyline(QPolygonF({QPointF(0.5, 0.24), QPointF(0.5, 0.5), QPointF(0.68, 0.6)}));
         }},
        {u"archivebox"_s,
         [](QPainter &p, const QColor &c) {
             p.setPen(stroke(c, 0.08));
             p.setBrush(Qt::NoBrush);
             p.drawRect(QRectF(0.08, 0.14, 0.84, 0.2));
             p.drawRect(QRectF(0.14, 0.34, 0.72, 0.56));
             p.drawLine(QPointF(0.4, 0.5), QPointF(0.6, 0.5));
         }},
        {u"plus"_s,
         [](QPainter &p, const QColor &c) {
             p.setPen(stroke(c, 0.1));
             p.drawLine(QPointF(0.5, 0.14), QPointF(0.5, 0.86));
             p.drawLine(QPointF(0.14, 0.5), QPointF(0.86, 0.5));
         }},
        {u"square.and.pencil"_s,
         [](QPainter &p, const QColor &c) {
             p.setPen(stroke(c, 0.08));
             p.setBrush(Qt::NoBrush);
             p.drawPolyline(QPolygonF({QPointF(0.5, 0.16), QPointF(0.1, 0.16), QPointF(0.1, 0.9), QPointF(0.84, 0.9),
                                       QPointF(0.84, 0.5)}));
             p.drawLine(QPointF(0.4, 0.6), QPointF(0.88, 0.12));
         }},
        {u"arrow.up.arrow.down"_s,
         [](QPainter &p, const QColor &c) {
             p.setPen(stroke(c, 0.09));
             p.drawLine(QPointF(0.32, 0.1), QPointF(0.32, 0.88));
             p.drawPolyline(QPolygonF({QPointF(0.14, 0.28), QPointF(0.32, 0.1), QPointF(0.5, 0.28)}));
             p.drawLine(QPointF(0.68, 0.12), QPointF(0.68, 0.9));
             p.drawPolyline(QPolygonF({QPointF(0.5, 0.72), QPointF(0.68, 0.9), QPointF(0.86, 0.72)}));
         }},
        {u"xmark.circle.fill"_s,
         [](QPainter &p, const QColor &c) {
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawEllipse(QRectF(0.04, 0.04, 0.92, 0.92));
             p.setPen(stroke(Qt::white, 0.1));
             p.drawLine(QPointF(0.34, 0.34), QPointF(0.66, 0.66));
             p.drawLine(QPointF(0.66, 0.34), QPointF(0.34, 0.66));
         }},
    };
    return drawers;
}

} // namespace

bool knows(const QString &symbol) { return table().contains(symbol); }

void draw(QPainter *painter, const QString &symbol, const QRectF &box, const QColor &colour)
{
    const auto found = table().constFind(symbol);
    if (found == table().cend()) return;
    // The shorter side decides, so a glyph is never stretched. A box of 13 by 12 gives a square of
    // 12, starting half a pixel in from the left.
    const double side = std::min(box.width(), box.height());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The move comes before the scaling because it is in the caller's units; after scale() the
    // same numbers would be multiplied by side.
    painter->translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter->scale(side, side);
    (*found)(*painter, colour);
    painter->restore();
}

QIcon icon(const QString &symbol, const QColor &colour, int size)
{
    // The pixmap holds real device pixels while the painter keeps working in logical ones: size 16
    // at ratio 2 gives 32 by 32 pixels, still addressed as 16 by 16. Without a screen the ratio is
    // 1.
    const qreal ratio = qApp->primaryScreen() ? qApp->primaryScreen()->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap has undefined contents, so it is cleared before anything is painted.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // One logical pixel stays free on each side, so size 16 leaves a glyph of 14.
    draw(&painter, symbol, QRectF(1, 1, size - 2, size - 2), colour);
    painter.end();
    QIcon result(pixmap);
    // Disabled buttons fade the same symbol rather than Qt's grey emboss.
    QPixmap faded(pixmap.size());
    // With the same ratio as the source, the copy below covers this pixmap exactly.
    faded.setDevicePixelRatio(ratio);
    faded.fill(Qt::transparent);
    QPainter fade(&faded);
    fade.setOpacity(0.35);
    fade.drawPixmap(0, 0, pixmap);
    fade.end();
    result.addPixmap(faded, QIcon::Disabled);
    return result;
}

} // namespace wenk::ListGlyphs

/*
 * Computes where the alarm panel sits and what its black shape looks like. A screen is picked and
 * turned into a fixed-size window frame plus any notch measures; from these, the state and the
 * item count come the shape's size, radii and outline inside that window. Only the two system
 * functions read Qt's screens; the rest depends on the arguments alone.
 */
#include "Reminders/NotchGeometry.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace wenk {

std::optional<int> NotchGeometry::pickScreen(const QList<NotchScreen> &screens, std::optional<int> primary)
{
    for (int i = 0; i < screens.size(); ++i) {
        if (screens.at(i).topInset > 0) return i;
    }
    if (!screens.isEmpty()) return 0;
    return primary;
}

NotchGeometry NotchGeometry::make(const NotchScreen &screen)
{
    NotchGeometry g;
    double top = 0;
    if (screen.topInset > 0) {
        g.hasNotch = true;
        if (screen.auxiliaryTopLeft && screen.auxiliaryTopRight) {
            // The notch is the gap between the two areas: if the left one ends at 656 and the
            // right one starts at 856, it is 200 wide.
            g.notchWidth = screen.auxiliaryTopRight->left() - screen.auxiliaryTopLeft->right();
            g.notchHeight = screen.topInset;
        }
        top = screen.frame.top();
    } else {
        // Screen coordinates grow downwards here: the panel hangs 6 below the
        // top of the area the desktop leaves free.
        top = screen.available.top() + 6;
    }
    // For a 1920 wide screen at the origin whose free area starts at 32, the frame is at x 960 -
    // 235 = 725 and y 38.
    g.windowFrame = QRectF(screen.frame.center().x() - windowWidth / 2, top, windowWidth, windowHeight);
    return g;
}

QList<NotchScreen> NotchGeometry::systemScreens()
{
    QList<NotchScreen> screens;
    for (QScreen *screen : QGuiApplication::screens()) {
        screens.append(NotchScreen{QRectF(screen->geometry()), QRectF(screen->availableGeometry()), 0, {}, {}});
    }
    return screens;
}

std::optional<int> NotchGeometry::systemPrimary()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    // The index fits systemScreens(), which walks the same list in the same order. With no primary
    // screen the search gives -1, hence none.
    const int index = int(screens.indexOf(QGuiApplication::primaryScreen()));
    if (index < 0) return std::nullopt;
    return index;
}

QSizeF notchShapeSize(NotchState state, const NotchGeometry &geometry, int items, int shown, double rowHeight)
{
    switch (state) {
    case NotchState::Hidden:
        return {std::max(geometry.notchWidth, 120.0), std::max(geometry.notchHeight, 0.0)};
    case NotchState::Compact:
        if (geometry.hasNotch) return {geometry.notchWidth + 96, geometry.notchHeight};
        return {150, 34};
    case NotchState::Expanded: {
        // Items beyond the shown rows add half a row for the "more" line. Five items with three
        // shown, rows of 54 and no notch give 3.5 * 54 + 6 + 18 = 213.
        const double rows = std::min(shown, items) + (items > shown ? 0.5 : 0.0);
        const double top = geometry.hasNotch ? geometry.notchHeight : 6.0;
        return {450, rowHeight * rows + top + 18};
    }
    }
    return {};
}

NotchShapeStyle notchShapeStyle(NotchState state, const NotchGeometry &geometry)
{
    NotchShapeStyle style;
    style.pill = !geometry.hasNotch;
    style.topRadius = geometry.hasNotch ? 8 : 0;
    // 17 is half the compact pill's height of 34, so its ends are full half circles.
    if (state == NotchState::Expanded) style.bottomRadius = 22;
    else style.bottomRadius = geometry.hasNotch ? 12 : 17;
    return style;
}

QPainterPath notchShapePath(const QRectF &rect, const NotchShapeStyle &style)
{
    const double t = style.topRadius;
    // The radius is capped by the rectangle, which passes through small sizes during an animation:
    // at height 20 a radius of 22 becomes 10.
    const double r = std::max(0.0, std::min({rect.height() / 2, style.bottomRadius, (rect.width() - 2 * t) / 2}));
    QPainterPath path;
    if (style.pill) {
        path.addRoundedRect(rect, r, r);
        return path;
    }
    const double minX = rect.left(), maxX = rect.right(), minY = rect.top(), maxY = rect.bottom();
    // The sides stand t inside the rectangle, and the first and last curves flare out to its full
    // width at the top: with t 8, a shape 450 wide has a body of 434.
    path.moveTo(minX, minY);
    path.quadTo(minX + t, minY, minX + t, minY + t);
    path.lineTo(minX + t, maxY - r);
    path.quadTo(minX + t, maxY, minX + t + r, maxY);
    path.lineTo(maxX - t - r, maxY);
    path.quadTo(maxX - t, maxY, maxX - t, maxY - r);
    path.lineTo(maxX - t, minY + t);
    path.quadTo(maxX - t, minY, maxX, minY);
    path.closeSubpath();
    return path;
}

} // namespace wenk

#pragma once

#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace wenk {

// What the alarm panel needs to know of a screen. Qt reports no top inset or
// camera areas, so on this desktop `topInset` is 0 and the panel hangs below
// the top of the available area; the notch case stays for completeness and is
// tested with made-up screens.
struct NotchScreen {
    QRectF frame;
    QRectF available;
    double topInset = 0;
    std::optional<QRectF> auxiliaryTopLeft;
    std::optional<QRectF> auxiliaryTopRight;
};

struct NotchGeometry {
    bool hasNotch = false;
    double notchWidth = 0;
    double notchHeight = 0;
    QRectF windowFrame;

    bool operator==(const NotchGeometry &) const = default;

    static constexpr double windowWidth = 470;
    static constexpr double windowHeight = 320;

    // The first screen with a top inset, else the first screen, else the
    // primary one (which may be none).
    static std::optional<int> pickScreen(const QList<NotchScreen> &screens, std::optional<int> primary);
    static NotchGeometry make(const NotchScreen &screen);
    // The screens Qt knows, as the panel sees them.
    static QList<NotchScreen> systemScreens();
    static std::optional<int> systemPrimary();
};

enum class NotchState { Hidden, Compact, Expanded };

// The size of the black shape for a state and number of items.
QSizeF notchShapeSize(NotchState state, const NotchGeometry &geometry, int items, int shown, double rowHeight);

struct NotchShapeStyle {
    bool pill = true;
    double topRadius = 0;
    double bottomRadius = 17;
};
NotchShapeStyle notchShapeStyle(NotchState state, const NotchGeometry &geometry);

// The outline in `rect`: a pill, or the notch's continuation with flared top
// corners and rounded bottom ones.
QPainterPath notchShapePath(const QRectF &rect, const NotchShapeStyle &style);

} // namespace wenk

/*
 * Pins the numbers behind the panel's placement and outline. Screens are plain values, so no
 * display is needed. A screen is picked and turned into a NotchGeometry; together with a state
 * that gives a size and a style, and the style with a rectangle gives the path. The same calls are
 * checked for screens with and without a notch, since the two differ in position, size and
 * corners.
 */
#include "Reminders/NotchGeometry.h"

#include <gtest/gtest.h>

using namespace wenk;

namespace {

// No top inset and no areas beside a notch: this is what makes a screen count as plain.
NotchScreen plainScreen(QRectF frame, QRectF available)
{
    return NotchScreen{frame, available, 0, {}, {}};
}

NotchScreen notchScreen()
{
    // A 1512-wide laptop screen whose camera housing is 200 wide and 32 high.
    NotchScreen s;
    // The notch is the gap between the two top areas: the left one ends at 656 and the right one
    // starts at 856, which leaves 200.
    s.frame = QRectF(0, 0, 1512, 982);
    s.available = QRectF(0, 32, 1512, 950);
    s.topInset = 32;
    s.auxiliaryTopLeft = QRectF(0, 0, 656, 32);
    s.auxiliaryTopRight = QRectF(856, 0, 656, 32);
    return s;
}

} // namespace

TEST(NotchGeometry, PicksTheNotchScreenElseTheFirstElseThePrimary)
{
    const NotchScreen plain = plainScreen({0, 0, 1440, 900}, {0, 25, 1440, 875});
    // The second argument is the primary screen's index, and it counts only when the list is
    // empty. Two plain screens with primary 1 still give 0, while no screens with primary 2 give
    // 2.
    EXPECT_EQ(NotchGeometry::pickScreen({plain, notchScreen()}, 0), 1);
    EXPECT_EQ(NotchGeometry::pickScreen({plain, plain}, 1), 0);
    EXPECT_EQ(NotchGeometry::pickScreen({}, 2), 2);
    EXPECT_EQ(NotchGeometry::pickScreen({}, std::nullopt), std::nullopt);
}

TEST(NotchGeometry, WindowHangsBelowTheAvailableAreaOrFromTheNotch)
{
    const NotchGeometry plain = NotchGeometry::make(plainScreen({0, 0, 1440, 900}, {0, 25, 1440, 875}));
    EXPECT_FALSE(plain.hasNotch);
    // (1440 - 470) / 2 is 485, and the top is 6 below the available area, which starts at 25.
    EXPECT_EQ(plain.windowFrame, QRectF(485, 31, 470, 320));

    // A second screen to the right, its panel centred on it.
    const NotchGeometry right = NotchGeometry::make(plainScreen({1440, 0, 1920, 1080}, {1440, 0, 1920, 1080}));
    // The screen's own offset has to be included: 1440 + 960 - 235 is 2165. Here the available
    // area starts at 0, which leaves just the gap of 6.
    EXPECT_EQ(right.windowFrame, QRectF(1440 + 960 - 235, 6, 470, 320));

    const NotchGeometry notch = NotchGeometry::make(notchScreen());
    EXPECT_TRUE(notch.hasNotch);
    EXPECT_DOUBLE_EQ(notch.notchWidth, 200);
    EXPECT_DOUBLE_EQ(notch.notchHeight, 32);
    // With a notch the window starts at the very top of the screen without a gap, although the
    // available area begins at 32.
    EXPECT_EQ(notch.windowFrame, QRectF(756 - 235, 0, 470, 320));

    // The inset alone marks the screen as having a notch, but its size needs both side areas. With
    // one missing, width and height are 0.
    NotchScreen noAreas = notchScreen();
    noAreas.auxiliaryTopRight.reset();
    const NotchGeometry bare = NotchGeometry::make(noAreas);
    EXPECT_TRUE(bare.hasNotch);
    EXPECT_EQ(bare.notchWidth, 0);
    EXPECT_EQ(bare.notchHeight, 0);
}

TEST(NotchGeometry, ShapeSizes)
{
    const NotchGeometry plain = NotchGeometry::make(plainScreen({0, 0, 1440, 900}, {0, 25, 1440, 875}));
    const NotchGeometry notch = NotchGeometry::make(notchScreen());
    // Expanded height is rows * 54 plus 18 plus a top part, which is 6 on a plain screen and the
    // notch's 32 otherwise: two rows with a notch give 108 + 32 + 18 = 158. Past the limit of
    // three, the rows count as 3.5, so nine items are as tall as four. Hidden shrinks to the
    // notch's own size, or to no height without one.
    struct Case {
        NotchState state;
        bool withNotch;
        int items;
        QSizeF size;
    } cases[] = {
        {NotchState::Hidden, false, 0, {120, 0}},
        {NotchState::Hidden, true, 0, {200, 32}},
        {NotchState::Compact, false, 2, {150, 34}},
        {NotchState::Compact, true, 2, {296, 32}},
        {NotchState::Expanded, false, 1, {450, 78}},
        {NotchState::Expanded, false, 3, {450, 54 * 3 + 6 + 18}},
        {NotchState::Expanded, false, 4, {450, 54 * 3.5 + 6 + 18}},
        {NotchState::Expanded, true, 2, {450, 158}},
        {NotchState::Expanded, true, 9, {450, 54 * 3.5 + 32 + 18}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(notchShapeSize(c.state, c.withNotch ? notch : plain, c.items, 3, 54), c.size)
            << int(c.state) << " notch " << c.withNotch << " items " << c.items;
    }
}

TEST(NotchGeometry, ShapeRadiiAndOutline)
{
    // A default NotchGeometry has no notch, so it serves as the plain case.
    const NotchGeometry plain;
    NotchGeometry notch;
    notch.hasNotch = true;
    notch.notchHeight = 32;
    EXPECT_EQ(notchShapeStyle(NotchState::Expanded, plain).bottomRadius, 22);
    // Half of the compact height of 34, which makes the ends fully round.
    EXPECT_EQ(notchShapeStyle(NotchState::Compact, plain).bottomRadius, 17);
    EXPECT_EQ(notchShapeStyle(NotchState::Compact, notch).bottomRadius, 12);
    EXPECT_TRUE(notchShapeStyle(NotchState::Compact, plain).pill);
    EXPECT_FALSE(notchShapeStyle(NotchState::Compact, notch).pill);
    EXPECT_EQ(notchShapeStyle(NotchState::Compact, notch).topRadius, 8);

    // One item on a plain screen: the full 22 of rounding fits (half the height is 39).
    const QPainterPath pill = notchShapePath(QRectF(0, 0, 450, 78), notchShapeStyle(NotchState::Expanded, plain));
    // With a radius of 22 the corner's centre is (22, 22). The point (2, 2) lies about 28 away and
    // so outside, while (22, 2) is 20 away and inside.
    EXPECT_FALSE(pill.contains(QPointF(2, 2)));      // a rounded corner
    EXPECT_TRUE(pill.contains(QPointF(22, 2)));
    EXPECT_TRUE(pill.contains(QPointF(225, 39)));

    // The notch outline flares out at the top and curves in at the bottom.
    const QRectF rect(0, 0, 296, 32);
    const QPainterPath outline = notchShapePath(rect, notchShapeStyle(NotchState::Compact, notch));
    EXPECT_TRUE(outline.contains(QPointF(4, 0.5)));   // the flare reaches out at the top
    EXPECT_FALSE(outline.contains(QPointF(2, 20)));   // below the flare the side is 8 in
    EXPECT_TRUE(outline.contains(QPointF(10, 10)));
    // The side runs at x = 8 and the radius is 12, so the corner's centre is (20, 20); this point
    // is about 15.6 away from it.
    EXPECT_FALSE(outline.contains(QPointF(9, 31)));   // bottom corner rounded inwards
    // The flares reach both edges, so the path fills the whole width although its body is 8
    // narrower on each side.
    EXPECT_EQ(outline.boundingRect(), rect);
}

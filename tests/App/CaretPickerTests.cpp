#include "Appearance/CaretPicker.h"
#include "Appearance/PickerPanel.h"
#include "Appearance/Theme.h"

#include <gtest/gtest.h>

#include <QTest>

#include <array>

#include <memory>

using namespace wenk;

namespace {

struct Placed {
    QRect caret;
    QSize window;
    bool keepInside;
    QRect expected;
};

class PlacingPicker : public CaretPicker {
public:
    using CaretPicker::placement;
};

// A panel of `rows` rows of 20 under the top padding that notes the rows chosen.
class ListPanel : public PickerPanel {
public:
    explicit ListPanel(QWidget *parent)
        : PickerPanel(parent)
    {
    }
    int rows = 3;
    QList<int> chosen;
    Theme colours = Theme::paper();

    int rowAt(QPoint point) const override { return rowIn(point, padding, 20, rows); }

protected:
    const Theme &theme() const override { return colours; }
    void paintContent(QPainter &, const Theme &) override {}
    void choose(int row) override { chosen.append(row); }
};

} // namespace

TEST(CaretPicker, PlacesThePanelBelowTheCaretOrAboveIt)
{
    const QSize panel(200, 100);
    const QList<Placed> cases{
        // 14 left of the caret, 6 below its line.
        {QRect(100, 50, 2, 18), QSize(700, 400), false, QRect(86, 74, 200, 100)},
        // Below would leave the window: 6 above the line.
        {QRect(100, 320, 2, 18), QSize(700, 400), false, QRect(86, 214, 200, 100)},
        // Without keepInside it may stick out sideways ...
        {QRect(5, 50, 2, 18), QSize(700, 400), false, QRect(-9, 74, 200, 100)},
        {QRect(650, 50, 2, 18), QSize(700, 400), false, QRect(636, 74, 200, 100)},
        // ... with it, it moves in as far as it fits.
        {QRect(5, 50, 2, 18), QSize(700, 400), true, QRect(0, 74, 200, 100)},
        {QRect(650, 50, 2, 18), QSize(700, 400), true, QRect(500, 74, 200, 100)},
        {QRect(100, 40, 2, 18), QSize(700, 120), true, QRect(86, 0, 200, 100)},
        {QRect(100, 10, 2, 18), QSize(150, 80), true, QRect(0, 0, 200, 100)},
    };
    for (const Placed &c : cases) {
        EXPECT_EQ(PlacingPicker::placement(panel, c.caret, c.window, c.keepInside), c.expected)
            << c.caret.x() << ',' << c.caret.y() << " in " << c.window.width() << 'x' << c.window.height()
            << (c.keepInside ? " inside" : "");
    }
}

TEST(CaretPicker, MovesWrapAroundBothWays)
{
    const QList<std::array<int, 4>> cases{
        // index, delta, count, expected
        {0, 1, 5, 1}, {4, 1, 5, 0}, {0, -1, 5, 4}, {0, -6, 5, 4}, {2, 7, 5, 4}, {0, 1, 1, 0},
    };
    for (const auto &[index, delta, count, expected] : cases)
        EXPECT_EQ(CaretPicker::wrapped(index, delta, count), expected) << index << ' ' << delta << ' ' << count;
}

TEST(PickerPanel, ALeftClickOnARowChoosesIt)
{
    auto window = std::make_unique<QWidget>();
    window->resize(300, 200);
    auto *panel = new ListPanel(window.get());
    panel->setGeometry(10, 10, 200, 100);
    window->show();
    EXPECT_EQ(panel->focusPolicy(), Qt::NoFocus);

    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(50, 30)); // the second row
    QTest::mouseClick(panel, Qt::RightButton, {}, QPoint(50, 10));
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(2, 10));  // the side padding
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(50, 2));  // the top padding
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(50, 80)); // under the rows
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(194, 64)); // the last row's last pixel
    EXPECT_EQ(panel->chosen, (QList<int>{1, 2}));
}

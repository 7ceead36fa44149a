/*
 * Pins down how the desktop's light or dark setting becomes a ColorScheme. The settings portal's
 * value is read first, a palette is judged by its colours when that value gives nothing, and the
 * shared SystemAppearance can be swapped for a fake so that other code need not depend on the real
 * desktop.
 */
#include "Appearance/ColorScheme.h"

#include <gtest/gtest.h>

#include <QDBusVariant>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

class FakeAppearance : public SystemAppearance {
public:
    ColorScheme scheme = ColorScheme::dark;
    ColorScheme colorScheme() const override { return scheme; }
};

} // namespace

TEST(ColorScheme, ReadsThePortalsValue)
{
    struct Case {
        QVariant value;
        std::optional<ColorScheme> expected;
    };
    // One or two QDBusVariant layers read the same as the bare number. Text, an unset QVariant and
    // an unknown number such as 7 give nullopt rather than a guess.
    const Case cases[] = {
        {1u, ColorScheme::dark},
        {2u, ColorScheme::light},
        {0u, std::nullopt}, // no preference: the palette decides
        {7u, std::nullopt},
        {QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(1u)))), ColorScheme::dark},
        {QVariant::fromValue(QDBusVariant(2u)), ColorScheme::light},
        {u"dark"_s, std::nullopt},
        {QVariant(), std::nullopt},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(DesktopAppearance::fromPortalValue(cases[i].value), cases[i].expected) << "case " << i;
}

TEST(ColorScheme, FallsBackToThePalettesLightness)
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x22));
    dark.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    EXPECT_EQ(DesktopAppearance::fromPalette(dark), ColorScheme::dark);
    QPalette light;
    light.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
    light.setColor(QPalette::WindowText, QColor(0x10, 0x10, 0x10));
    EXPECT_EQ(DesktopAppearance::fromPalette(light), ColorScheme::light);
}

TEST(ColorScheme, AnInstalledAppearanceStandsInForTheDesktop)
{
    FakeAppearance fake;
    SystemAppearance::install(&fake);
    EXPECT_EQ(&SystemAppearance::shared(), &fake);
    EXPECT_EQ(SystemAppearance::shared().colorScheme(), ColorScheme::dark);
    // The fake lives on this test's stack, so it has to be uninstalled before the test ends, or
    // shared() would refer to a dead object. Installing nullptr brings back a DesktopAppearance.
    SystemAppearance::install(nullptr);
    EXPECT_NE(&SystemAppearance::shared(), &fake);
    EXPECT_NE(dynamic_cast<DesktopAppearance *>(&SystemAppearance::shared()), nullptr);
}

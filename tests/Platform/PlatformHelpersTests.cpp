#include "Platform/Platform.h"

#include <gtest/gtest.h>

using namespace wenk;

TEST(PlatformColor, HexValueRoundsAndClips)
{
    struct Case {
        float r, g, b;
        std::uint32_t hex;
    };
    const Case cases[] = {{1, 0, 0, 0xFF0000}, {0.5f, 0.5f, 0.5f, 0x808080}, {1.2f, -0.1f, 0, 0xFF0000}};
    for (const Case &c : cases) {
        QColor color = QColor::fromRgbF(c.r, c.g, c.b);
        if (c.r > 1 || c.g < 0) color = QColor::fromRgbF(c.r, c.g, c.b).toExtendedRgb();
        EXPECT_EQ(Platform::hexValue(color), c.hex);
    }
}

TEST(PlatformColor, RoundTripAndTopByteIgnored)
{
    for (std::uint32_t hex : {0x000000u, 0x123456u, 0xFFFFFFu, 0x7F80FEu, 0x010203u})
        EXPECT_EQ(Platform::hexValue(Platform::color(hex, 1.0)), hex);
    EXPECT_EQ(Platform::color(0xAB123456u, 1.0), Platform::color(0x123456u, 1.0));
    EXPECT_NEAR(Platform::color(0x123456u, 0.25).alphaF(), 0.25, 1e-4);
}

TEST(PlatformFont, AddTrait)
{
    QFont font(QStringLiteral("Sans"), 12);
    EXPECT_TRUE(Platform::addTrait(FontTrait::bold, font).bold());
    EXPECT_TRUE(Platform::addTrait(FontTrait::italic, font).italic());
    EXPECT_FALSE(Platform::addTrait(FontTrait::italic, font).bold());
}

TEST(PlatformUi, CallsReachTheInstalledUi)
{
    struct Recorder : Platform::Ui {
        int beeps = 0;
        QString lastError;
        void beep() override { ++beeps; }
        void alert(const QString &, const QString &) override {}
        void presentError(const Error &error) override { lastError = error.description(); }
        void activate() override {}
    } ui;
    Platform::setUi(&ui);
    Platform::beep();
    Platform::presentError(Error(QStringLiteral("The file is gone.")));
    Platform::setUi(nullptr);
    Platform::beep();
    EXPECT_EQ(ui.beeps, 1);
    EXPECT_EQ(ui.lastError, QStringLiteral("The file is gone."));
}

/*
 * Checks the small platform helpers: packing colours to and from a hex number, adding font traits,
 * routing calls to an installed Ui, and judging library paths. Most tests stand alone and run a
 * table through one function. The Ui test alone changes shared state, so it must detach its
 * recorder again.
 */
#include "Platform/LibraryPath.h"
#include "Platform/Platform.h"

#include <gtest/gtest.h>

using namespace wenk;

TEST(PlatformColor, HexValueRoundsAndClips)
{
    struct Case {
        float r, g, b;
        std::uint32_t hex;
    };
    // Half of 255 is 127.5, which rounds up to 128, or 0x80. The last row clips 1.2 to FF and -0.1
    // to 00.
    const Case cases[] = {{1, 0, 0, 0xFF0000}, {0.5f, 0.5f, 0.5f, 0x808080}, {1.2f, -0.1f, 0, 0xFF0000}};
    for (const Case &c : cases) {
        QColor color = QColor::fromRgbF(c.r, c.g, c.b);
        // Extended RGB can hold components outside 0 to 1, so the clipping is left to hexValue.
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
    // The recorder lives on this stack, so it is detached before the test ends; the beep that
    // follows must not be counted.
    Platform::setUi(nullptr);
    Platform::beep();
    EXPECT_EQ(ui.beeps, 1);
    EXPECT_EQ(ui.lastError, QStringLiteral("The file is gone."));
}

TEST(LibraryPath, RefusesWhatCouldLeaveOrHideAndKeepsTheByteLimit)
{
    using namespace Qt::StringLiterals;
    struct Case {
        QString path;
        bool library;
    };
    // The limit is 255 UTF-8 bytes for each part between slashes: another é makes 256, and 64
    // emoji of four bytes make 256 too.
    const QString nearLimit = QString(127, u'é'); // 254 bytes
    const QString emoji = u"😀"_s;
    const Case cases[] = {
        {u""_s, true},
        {u"Notes/Plan.md"_s, true},
        {u"Ærø/café 2.md"_s, true},
        {u"a//b.md"_s, false},
        {u"a/"_s, false},
        {u"/abs.md"_s, false},
        {u"../e.md"_s, false},
        {u"a/./b.md"_s, false},
        {u".h/x.md"_s, false},
        {u"line\nbreak.md"_s, false},
        {u"del\x7f.md"_s, false},
        {u"c1"_s + QChar(0x85) + u".md"_s, false},
        {QString(255, u'a'), true},
        {QString(256, u'a'), false},
        {nearLimit, true},
        {nearLimit + u'é', false},
        {u"x/"_s + nearLimit + u"é/y.md"_s, false},
        {emoji.repeated(63), true},  // 252 bytes in 126 code units
        {emoji.repeated(64), false},
    };
    for (const Case &c : cases) EXPECT_EQ(LibraryPath::isLibraryPath(c.path), c.library) << c.path.toStdString();
}

/*
 * Checks how stored preferences become an EditorStyle and how EditorFonts turns a font choice,
 * size and weight into a QFont. A style is rebuilt from the preferences on demand and compared
 * with the previous one, so equality matters as much as the values: a rebuild from unchanged
 * preferences must compare equal. The font tests share one cache that belongs to the process, not
 * to a test, and is looked up by a text key.
 */
#include "Appearance/EditorFont.h"
#include "Appearance/EditorStyle.h"
#include "Appearance/Prefs.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFontDatabase>

#include <limits>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// The member order matters: defaults is built from dir.path(), so dir has to come first, and it is
// destroyed last, after the store that uses it.
class EditorStyleTest : public ::testing::Test {
protected:
    TempDir dir;
    Defaults defaults{u"style.test"_s, dir.path()};
};

} // namespace

TEST_F(EditorStyleTest, FreshPreferencesGiveTheDefaultStyle)
{
    const EditorStyle light = EditorStyle::fromPreferences(ColorScheme::light, defaults);
    EXPECT_EQ(light.theme.id, u"paper"_s);
    EXPECT_EQ(light.font, EditorFont::avenir);
    EXPECT_EQ(light.size, 16.0);
    EXPECT_EQ(light.lineHeight, 1.4);
    EXPECT_EQ(light.maxWidth, 720.0);
    EXPECT_TRUE(light.hideMarkup);
    EXPECT_TRUE(light.spellcheck);
    // A default-constructed style and one read from an empty store must agree, so the defaults in
    // EditorStyle and in Prefs have to be changed together.
    EXPECT_EQ(light, EditorStyle{});
    EXPECT_EQ(EditorStyle::fromPreferences(ColorScheme::dark, defaults).theme.id, u"graphite"_s);
}

TEST_F(EditorStyleTest, StoredPreferencesAreTakenAsTheyAre)
{
    defaults.set(Prefs::theme, u"nord"_s);
    defaults.set(Prefs::editorFont, u"mono"_s);
    defaults.set(Prefs::editorFontSize, 40.0); // not clamped to the commands' 26
    defaults.set(Prefs::lineHeight, 1.8);
    defaults.set(Prefs::lineWidth, 900);
    defaults.set(Prefs::hideMarkup, false);
    defaults.set(Prefs::spellcheck, false);
    const EditorStyle style = EditorStyle::fromPreferences(ColorScheme::light, defaults);
    EXPECT_EQ(style.theme.id, u"nord"_s);
    EXPECT_EQ(style.font, EditorFont::mono);
    EXPECT_EQ(style.size, 40.0);
    EXPECT_EQ(style.lineHeight, 1.8);
    EXPECT_EQ(style.maxWidth, 900.0);
    EXPECT_FALSE(style.hideMarkup);
    EXPECT_FALSE(style.spellcheck);

    // Raw values match by exact case. "Serif" is therefore unknown and gives the default avenir,
    // not the serif font.
    defaults.set(Prefs::editorFont, u"Serif"_s);
    EXPECT_EQ(EditorStyle::fromPreferences(ColorScheme::light, defaults).font, EditorFont::avenir);
}

TEST_F(EditorStyleTest, BadNumbersStillGiveAStyleEqualToItsRebuild)
{
    // A NaN from another device would make every rebuilt style unequal and
    // restyle the editor on every render; zero would lay text out at nothing.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), 0.0, -1.0, 1e12}) {
        // The same bad number goes into all three keys, so size, line height and width are each
        // tried with it.
        for (QLatin1StringView key : {Prefs::editorFontSize, Prefs::lineHeight, Prefs::lineWidth})
            defaults.set(key, bad);
        const EditorStyle a = EditorStyle::fromPreferences(ColorScheme::light, defaults);
        const EditorStyle b = EditorStyle::fromPreferences(ColorScheme::light, defaults);
        // NaN is unequal even to itself, so this passes only if the bad number was replaced before
        // it reached the style.
        EXPECT_EQ(a, b) << bad;
        EXPECT_GT(a.size, 0) << bad;
        EXPECT_LE(a.size, 144) << bad;
        EXPECT_GT(a.lineHeight, 0) << bad;
        EXPECT_GT(a.maxWidth, 0) << bad;
    }
}

TEST(EditorStyle, EqualityComparesThemesByIdentifier)
{
    EditorStyle a;
    EditorStyle b = a;
    // The accent now differs but the theme id does not, and the id is what counts.
    b.theme.accent = Qt::red;
    EXPECT_EQ(a, b);
    b.spellcheck = false;
    EXPECT_NE(a, b);
    // b is copied from a again before each change, so that every inequality comes from a single
    // field.
    b = a;
    b.theme = Theme::graphite();
    EXPECT_NE(a, b);
    b = a;
    b.lineHeight = 1.45;
    EXPECT_NE(a, b);
}

TEST(EditorFont, RawValuesAndNames)
{
    // Each font must survive the trip to its stored text and back, or a saved choice would be lost
    // at the next read.
    for (EditorFont font : EditorFonts::allCases)
        EXPECT_EQ(EditorFonts::fromRawValue(EditorFonts::rawValue(font)), font);
    EXPECT_FALSE(EditorFonts::fromRawValue(u"Serif"_s));
    EXPECT_FALSE(EditorFonts::fromRawValue(u"Helvetica"_s));
    EXPECT_EQ(EditorFonts::displayName(EditorFont::mono), u"SF Mono"_s);
}

TEST(EditorFont, FontsAreCachedPerSizeAndWeight)
{
    // The key joins name, size and weight with bars. Whole numbers keep one decimal, so 16 is
    // written 16.0, while 14.72 stays as it is.
    EXPECT_EQ(EditorFonts::cacheKey(EditorFont::avenir, 16, 0), u"avenir|16.0|0.0"_s);
    EXPECT_EQ(EditorFonts::cacheKey(EditorFont::serif, 14.72, -0.4), u"serif|14.72|-0.4"_s);

    const QString monoKey = u"mono|16.0|0.0"_s;
    // This holds only while nothing earlier in the same process has made mono at 16 with weight 0.
    EXPECT_FALSE(EditorFonts::isCached(monoKey));
    const QFont mono = EditorFonts::font(EditorFont::mono, 16, 0);
    // Mono is scaled by 0.92: 16 × 0.92 = 14.72. The key still says 16.0, so a lookup need not
    // know about the scaling.
    EXPECT_DOUBLE_EQ(mono.pointSizeF(), 14.72); // made smaller, cached under the size asked for
    EXPECT_TRUE(EditorFonts::isCached(monoKey));
    EXPECT_EQ(EditorFonts::font(EditorFont::mono, 16, 0), mono);

    const QFont bold = EditorFonts::font(EditorFont::mono, 16, EditorFonts::Weight::bold);
    // Bold enters the key as 0.4, which gives it an entry of its own and leaves the cached regular
    // font untouched.
    EXPECT_TRUE(EditorFonts::isCached(u"mono|16.0|0.4"_s));
    EXPECT_EQ(bold.weight(), QFont::Bold);
    EXPECT_EQ(mono.weight(), QFont::Normal);
}

TEST(EditorFont, WeightsMapOntoQtsScale)
{
    using namespace EditorFonts;
    EXPECT_EQ(qtWeight(Weight::regular), 400);
    EXPECT_EQ(qtWeight(Weight::semibold), 600);
    EXPECT_EQ(qtWeight(Weight::bold), 700);
    EXPECT_EQ(qtWeight(Weight::light), 300);
    // Weights between two named ones are interpolated: 0.35 lies halfway between semibold at 0.3
    // (600) and bold at 0.4 (700), hence 650. Weights beyond the scale are held to 100 and 900,
    // and NaN counts as regular.
    EXPECT_EQ(qtWeight(0.35), 650);
    EXPECT_EQ(qtWeight(-5), 100);
    EXPECT_EQ(qtWeight(5), 900);
    EXPECT_EQ(qtWeight(std::numeric_limits<double>::quiet_NaN()), 400);
}

TEST(EditorFont, MissingFamiliesFallBackToTheSystemFont)
{
    const QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const QFont avenir = EditorFonts::font(EditorFont::avenir, 15, EditorFonts::Weight::semibold);
    const bool standIn = QFontDatabase::hasFamily(u"Avenir Next"_s) || QFontDatabase::hasFamily(u"Lato"_s);
    // Which families exist depends on the machine, so the expectation does too: the system family
    // must come back exactly when neither Avenir Next nor Lato is installed.
    EXPECT_EQ(avenir.family() == system.family(), !standIn) << avenir.family().toStdString();
    EXPECT_EQ(avenir.pointSizeF(), 15.0);
    EXPECT_EQ(avenir.weight(), QFont::DemiBold);
    EXPECT_TRUE(EditorFonts::isCached(u"avenir|15.0|0.3"_s));

    // Serif and rounded name a family only when it is really installed, never
    // one the font matcher would quietly replace.
    for (EditorFont font : {EditorFont::avenir, EditorFont::serif, EditorFont::rounded}) {
        const QFont made = EditorFonts::makeFont(font, 15, 0);
        // Either outcome is right on some machine. What must not happen is a family name that is
        // neither the system's nor installed.
        EXPECT_TRUE(made.family() == system.family() || QFontDatabase::hasFamily(made.family()))
            << made.family().toStdString();
    }
}

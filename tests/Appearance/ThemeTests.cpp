/*
 * Covers what happens to a theme after the catalogue: resolving the stored choice, looking up ids,
 * naming, grouping, equality and the selection colour. Resolution takes the choice, the current
 * colour scheme and the preferences. The choice "system" leads to the automatic theme stored for
 * that scheme, while any other text is taken as a theme id. Ids are matched exactly throughout,
 * and they alone decide whether two themes are equal.
 */
#include "Appearance/Prefs.h"
#include "Appearance/Theme.h"

#include "Platform/Platform.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

TEST(Theme, ResolvesTheStoredChoice)
{
    struct Case {
        QString choice;
        ColorScheme scheme;
        QVariant autoLight, autoDark; // invalid: never written
        QString expected;
    };
    const auto light = ColorScheme::light, dark = ColorScheme::dark;
    // Two different fallbacks meet here. Under "system", an automatic theme that is unknown or not
    // text, such as "nowhere" or 7, gives the default for the scheme: paper in light, graphite in
    // dark. A choice that is itself unknown gives paper in either scheme. "System" with a capital
    // is such an unknown id, so it gives paper even in dark.
    const Case cases[] = {
        {u"system"_s, dark, {}, {}, u"graphite"_s},
        {u"system"_s, light, {}, {}, u"paper"_s},
        {u"system"_s, dark, {}, u"paper"_s, u"paper"_s}, // a light theme in the dark appearance
        {u"system"_s, light, u"nord"_s, {}, u"nord"_s},
        {u"system"_s, light, u"nowhere"_s, {}, u"paper"_s},
        {u"system"_s, dark, {}, 7, u"graphite"_s},
        {u"nowhere"_s, dark, {}, {}, u"paper"_s}, // not graphite
        {u"graphite"_s, light, {}, {}, u"graphite"_s},
        {u""_s, dark, {}, {}, u"paper"_s},
        {u"System"_s, dark, {}, {}, u"paper"_s},
        {u"Paper"_s, light, {}, {}, u"paper"_s},
        {u"solarized-dark"_s, light, u"nord"_s, u"nord"_s, u"solarized-dark"_s},
    };
    for (const Case &c : cases) {
        // Each case gets a store of its own, so an automatic theme set by one case cannot decide
        // the next.
        TempDir dir;
        Defaults defaults(u"theme.test"_s, dir.path());
        defaults.set(Prefs::autoLightTheme, c.autoLight);
        defaults.set(Prefs::autoDarkTheme, c.autoDark);
        EXPECT_EQ(Theme::resolve(c.choice, c.scheme, defaults).id, c.expected)
            << '"' << c.choice.toStdString() << "\" in " << (c.scheme == dark ? "dark" : "light");
    }
}

TEST(Theme, ResolutionReadsTheAutomaticThemeAfresh)
{
    TempDir dir;
    Defaults defaults(u"theme.test"_s, dir.path());
    EXPECT_EQ(Theme::resolve(u"system"_s, ColorScheme::dark, defaults).id, u"graphite"_s);
    // The second call must see this change, so resolve may not remember the automatic theme from
    // the first.
    defaults.set(Prefs::autoDarkTheme, u"nord"_s);
    EXPECT_EQ(Theme::resolve(u"system"_s, ColorScheme::dark, defaults).id, u"nord"_s);
}

TEST(Theme, LooksUpIdentifiersExactly)
{
    EXPECT_FALSE(Theme::named(u"Paper"_s));
    // "system" is a choice that resolve understands, not a theme, so a lookup finds nothing.
    EXPECT_FALSE(Theme::named(u"system"_s));
    ASSERT_TRUE(Theme::named(u"tokyo-night-moon"_s));
    EXPECT_EQ(Theme::named(u"tokyo-night-moon"_s)->family, u"Tokyo Night"_s);
}

TEST(Theme, DisplayNameAddsTheFamilyUnlessTheNameSaysIt)
{
    // The app's own family name is left out of the display name.
    EXPECT_EQ(Theme::contrast().displayName(), u"High Contrast"_s);
    EXPECT_EQ(Theme::named(u"catppuccin-latte"_s)->displayName(), u"Catppuccin Latte"_s);
    EXPECT_EQ(Theme::named(u"solarized-light"_s)->displayName(), u"Solarized Light"_s);
    EXPECT_EQ(Theme::named(u"rose-pine"_s)->displayName(), u"Rosé Pine"_s);
    EXPECT_EQ(Theme::named(u"rose-pine-moon"_s)->displayName(), u"Rosé Pine Moon"_s);
    // The name "Light Owl" does not contain the family "Night Owl", so the family is put in front
    // even though the words overlap.
    EXPECT_EQ(Theme::named(u"light-owl"_s)->displayName(), u"Night Owl Light Owl"_s);
    Theme shouting = *Theme::named(u"nord"_s);
    // The family is looked for without regard to case, so "NORD Frost" already says it and gets no
    // prefix.
    shouting.name = u"NORD Frost"_s;
    EXPECT_EQ(shouting.displayName(), u"NORD Frost"_s);
}

TEST(Theme, SelectionFillDependsOnTheThemeKindOnly)
{
    const QColor paper = Theme::paper().selectionFill(); // light theme, dark sidebar
    // Light themes use 0.11 and dark ones 0.18. Paper tells the two possible rules apart, since
    // judging by its dark sidebar would give 0.18.
    EXPECT_NEAR(paper.alphaF(), 0.11, 1e-4); // colours keep 16-bit channels
    EXPECT_EQ(Platform::hexValue(paper), 0xDE4F4Au);
    EXPECT_NEAR(Theme::graphite().selectionFill().alphaF(), 0.18, 1e-4);
    EXPECT_NEAR(Theme::named(u"nord"_s)->selectionFill().alphaF(), 0.18, 1e-4);
}

TEST(Theme, EqualityGoesByIdentifierOnly)
{
    Theme recoloured = Theme::paper();
    // Changing the colour and the name leaves the themes equal, while changing the id alone,
    // below, makes them differ.
    recoloured.accent = Qt::green;
    recoloured.name = u"Other"_s;
    EXPECT_EQ(recoloured, Theme::paper());
    Theme renamed = Theme::paper();
    renamed.id = u"paper2"_s;
    EXPECT_NE(renamed, Theme::paper());
}

TEST(Theme, FamilyGroupsKeepFirstAppearanceOrder)
{
    EXPECT_TRUE(Theme::familyGroups({}).isEmpty());

    // Starts from paper and replaces the two fields that matter for grouping.
    auto themed = [](const QString &id, const QString &family) {
        Theme t = Theme::paper();
        t.id = id;
        t.family = family;
        return t;
    };
    // The families arrive as A, B, A, a. The second A joins the first group instead of opening a
    // new one, and the lower-case a stands apart, which leaves three groups.
    const auto groups = Theme::familyGroups({themed(u"a1"_s, u"A"_s), themed(u"b1"_s, u"B"_s),
                                             themed(u"a2"_s, u"A"_s), themed(u"c1"_s, u"a"_s)});
    ASSERT_EQ(groups.size(), 3); // family texts compare exactly
    EXPECT_EQ(groups[0].family, u"A"_s);
    ASSERT_EQ(groups[0].themes.size(), 2);
    EXPECT_EQ(groups[0].themes[0].id, u"a1"_s);
    EXPECT_EQ(groups[0].themes[1].id, u"a2"_s);
    EXPECT_EQ(groups[1].family, u"B"_s);
    EXPECT_EQ(groups[2].family, u"a"_s);

    const auto dark = Theme::familyGroups(Theme::darkThemes());
    EXPECT_EQ(dark.first().family, u"Wenk"_s);
    // These are the four dark themes at positions 7 to 10 of the catalogue.
    EXPECT_EQ(dark.first().themes.size(), 4);
}

/*
 * Guards the built-in themes and the arithmetic that derives colours for the published schemes.
 * The catalogue is a fixed, ordered list: the app's own themes come first with their colours set
 * directly, and the published schemes follow, built by Theme::fromPalette from a few base colours.
 * The builder fills the remaining roles by mixing colours channel by channel, so the tests check
 * the mixing and rounding alone, then the builder's choice of sidebar, and then finished themes
 * against exact values.
 */
#include "Appearance/Theme.h"

#include "Platform/Platform.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

// Colours are compared as one 0xRRGGBB number, which leaves out alpha and QColor's finer channel
// values.
std::uint32_t hex(const QColor &color) { return Platform::hexValue(color); }

// Throws for an unknown id, so that a misspelt or removed theme fails with its name instead of an
// empty optional being read.
Theme themeNamed(const QString &id)
{
    auto theme = Theme::named(id);
    if (!theme) throw std::runtime_error("no theme " + id.toStdString());
    return *theme;
}

} // namespace

TEST(ThemeCatalogue, HoldsSixtyFiveThemesInTheirOrder)
{
    const QList<Theme> all = Theme::all();
    ASSERT_EQ(all.size(), 65);
    QSet<QString> ids;
    for (const Theme &theme : all) ids.insert(theme.id);
    // A set drops duplicates, so a size equal to the list's proves that no two themes share an id.
    // Theme equality and stored choices both rely on that.
    EXPECT_EQ(ids.size(), 65);

    EXPECT_EQ(all[0].id, u"paper"_s);
    EXPECT_EQ(all[10].id, u"ember"_s);
    EXPECT_EQ(all[11].id, u"solarized-light"_s);
    EXPECT_EQ(all[64].id, u"alabaster-dark"_s);
    for (int i = 0; i < 65; ++i) {
        // The light themes sit at 0 to 6 and 11 to 31, which makes 7 + 21 = 28. The dark ones at 7
        // to 10 and 32 to 64 make 4 + 33 = 37. Inserting a theme shifts these ranges and the
        // totals below.
        const bool light = i < 7 || (i >= 11 && i < 32);
        EXPECT_EQ(all[i].isDark, !light) << all[i].id.toStdString();
        const bool own = i < 11;
        EXPECT_EQ(all[i].family == u"Wenk", own) << all[i].id.toStdString();
        // Our own themes carry no credit at all, every published scheme one.
        EXPECT_EQ(all[i].credit.has_value(), !own) << all[i].id.toStdString();
        if (all[i].credit) {
            EXPECT_FALSE(all[i].credit->isEmpty()) << all[i].id.toStdString();
        }
    }
    EXPECT_EQ(Theme::lightThemes().size(), 28);
    EXPECT_EQ(Theme::darkThemes().size(), 37);
}

TEST(ThemeCatalogue, PublishedSchemesAreConsistent)
{
    const QList<Theme> all = Theme::all();
    int moons = 0;
    // The first eleven entries are the app's own themes, which need not follow the rules checked
    // in this loop.
    for (const Theme &theme : all.mid(11)) {
        // Each scheme's sidebar is of its own kind, so it takes the text colour.
        EXPECT_EQ(theme.sidebarIsDark, theme.isDark) << theme.id.toStdString();
        EXPECT_EQ(hex(theme.sidebarText), hex(theme.text)) << theme.id.toStdString();
        if (theme.family == u"Catppuccin" || theme.family == u"Rosé Pine") {
            EXPECT_EQ(theme.credit, theme.family); // the project's name alone
        }
        if (theme.name == u"Moon") ++moons;
        // These roles must be opaque, since whatever lay beneath would otherwise tint them.
        for (const QColor &c : {theme.sidebarBG, theme.editorBG, theme.accent, theme.highlight})
            EXPECT_EQ(c.alphaF(), 1.0) << theme.id.toStdString();
    }
    // Two themes may share a name as long as their ids differ, so a name alone does not identify a
    // theme.
    EXPECT_EQ(moons, 2);
    EXPECT_TRUE(themeNamed(u"nord-light"_s).credit->startsWith(u"Nord-inspired"_s));
    EXPECT_EQ(hex(themeNamed(u"night-owl"_s).editorBG), 0x011627u);
    EXPECT_EQ(hex(themeNamed(u"night-owl"_s).listBG), 0x011627u);
}

TEST(ThemeCatalogue, WorkedExamplesReproduce)
{
    const Theme dark = themeNamed(u"solarized-dark"_s);
    EXPECT_TRUE(dark.sidebarIsDark);
    // The values are exact, so a changed mixing share or a different rounding shows up even when
    // it moves a channel by one.
    const std::pair<QColor, std::uint32_t> solarizedDark[] = {
        {dark.sidebarBG, 0x00212B},     {dark.sidebarText, 0x839496}, {dark.sidebarMuted, 0x425B61},
        {dark.sidebarSelection, 0x113039}, {dark.listBG, 0x073642},   {dark.listText, 0x839496},
        {dark.listMuted, 0x586E75},     {dark.listSelection, 0x133F4A}, {dark.editorBG, 0x002B36},
        {dark.text, 0x839496},          {dark.muted, 0x4B646C},       {dark.accent, 0x268BD2},
        {dark.codeBG, 0x09323D},        {dark.highlight, 0x364726},   {dark.separator, 0x0D3D4A},
    };
    for (size_t i = 0; i < std::size(solarizedDark); ++i)
        EXPECT_EQ(hex(solarizedDark[i].first), solarizedDark[i].second) << "solarized-dark role " << i;

    const Theme light = themeNamed(u"solarized-light"_s);
    const Theme one = themeNamed(u"one-dark"_s);
    const std::pair<QColor, std::uint32_t> derived[] = {
        {light.sidebarBG, 0xE6E0CE}, {light.sidebarMuted, 0xA6AEA9}, {light.sidebarSelection, 0xD9D6C7},
        {light.listSelection, 0xE4E0CF}, {light.muted, 0xA3AEAB}, {light.codeBG, 0xF6F0DF},
        {one.sidebarBG, 0x1C1F24},   {one.sidebarMuted, 0x646972}, {one.sidebarSelection, 0x2F3238},
        {one.listSelection, 0x2F333A}, {one.muted, 0x545B67},     {one.codeBG, 0x31353E},
    };
    // The first six entries belong to solarized-light and the rest to one-dark, which is what the
    // label in the message goes by.
    for (size_t i = 0; i < std::size(derived); ++i)
        EXPECT_EQ(hex(derived[i].first), derived[i].second) << (i < 6 ? "solarized-light" : "one-dark") << " role "
                                                            << i;
}

TEST(ThemeCatalogue, MixRoundsHalvesAwayFromZero)
{
    // Shift 16 picks the red channel: 0xE6 is 230 and 0x65 is 101, and their middle 165.5 goes up
    // to 166.
    EXPECT_EQ(Theme::mixChannel(16, 0xE60000, 0x650000, 0.5), 166); // 165.5
    // Each channel is 100, and 100 × 0.965 = 96.5 goes up to 97, which is 0x61. Rounding halves to
    // even would give 96.
    EXPECT_EQ(Theme::mix(0x646464, 0x000000, 0.035), 0x616161u);    // 96.5 each
    // A share of 0 returns the first colour and a share of 1 the second, with no rounding loss.
    EXPECT_EQ(Theme::mix(0x123456, 0xABCDEF, 0.0), 0x123456u);
    EXPECT_EQ(Theme::mix(0x123456, 0xABCDEF, 1.0), 0xABCDEFu);
    EXPECT_EQ(Theme::mix(0x000000, 0xFFFFFF, 0.5), 0x808080u);      // 127.5
    EXPECT_EQ(Theme::channel(0xABCDEF, 8), 205.0);
}

TEST(ThemeCatalogue, BuilderSidebarFollowsItsLuma)
{
    // Builds a throwaway theme in which only the kind, the sidebar and the list background vary.
    // Without a sidebar colour the builder has to derive one.
    auto build = [](bool isDark, std::optional<std::uint32_t> sidebar, std::uint32_t listBG = 0x646464) {
        return Theme::fromPalette(u"t"_s, u"T"_s, u"F"_s, isDark, 0xFFFFFF, listBG, sidebar, 0x333333, 0x888888,
                                  0xDDDDDD, 0x0000FF, 0xFFFF00, u"F · someone"_s);
    };
    // The channel values count as they are: 127 is dark, 128 light.
    EXPECT_TRUE(build(true, 0x7F7F7F).sidebarIsDark);
    // isDark is true in both calls, so the difference comes from the sidebar colour itself: 127 /
    // 255 is about 0.498 and 128 / 255 about 0.502, on either side of the 0.5 limit.
    EXPECT_FALSE(build(true, 0x808080).sidebarIsDark);
    EXPECT_LT(Theme::luma(0x7F7F7F), 0.5);
    EXPECT_GT(Theme::luma(0x808080), 0.5);

    // A sidebar of the other kind gets a text colour of its own.
    EXPECT_EQ(hex(build(false, 0x202020).sidebarText), 0xE9E6E2u);
    EXPECT_EQ(hex(build(true, 0xF0F0F0).sidebarText), 0x2B2A28u);
    // With no sidebar given, the list background is darkened by 3.5 percent, so 0x64 becomes 0x61
    // as in the mixing test above.
    EXPECT_EQ(hex(build(false, std::nullopt).sidebarBG), 0x616161u);
    EXPECT_EQ(build(false, std::nullopt).credit, u"F · someone"_s);
}

TEST(ThemeCatalogue, OwnThemesAreNotBuilt)
{
    const Theme paper = Theme::paper();
    EXPECT_EQ(hex(paper.sidebarText), 0xE9E6E2u);
    EXPECT_EQ(hex(paper.listText), 0x2B2A28u);
    EXPECT_EQ(hex(paper.text), 0x353331u);
    EXPECT_EQ(hex(paper.muted), 0xB9B5AEu);
    // A light theme with a dark sidebar, which is why its sidebar text is light while its list
    // text is dark. The rule that ties both kinds together holds for the published schemes alone.
    EXPECT_TRUE(paper.sidebarIsDark);
    EXPECT_FALSE(paper.isDark);
    EXPECT_EQ(Theme::contrast().name, u"High Contrast"_s);
    EXPECT_EQ(hex(Theme::ember().accent), 0xF0A04Bu);
    EXPECT_EQ(Theme::all().first(), Theme::paper());
}

/*
 * Holds the app's colour themes and builds them from two tables on first use. Rows of the first
 * table carry every colour and are copied straight into a Theme; rows of the second carry a few
 * base colours, and Theme::fromPalette mixes the rest from them. Each table becomes a list once,
 * kept in a function-local static, and Theme::all joins the two lists into a third. The named
 * getters such as Theme::paper pick from the hand-drawn list by position, so that table and the
 * getters have to change together.
 */
#include "Appearance/Theme.h"

#include "Platform/Platform.h"

#include <array>
#include <cmath>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

// These two names stand in the isDark columns of both tables, where a bare true or false would not
// say which kind it means.
constexpr bool light = false;
constexpr bool dark = true;
// Marks a scheme row without a sidebar colour of its own. It converts to an empty optional, and
// fromPalette then darkens the list background instead.
constexpr std::nullopt_t derived = std::nullopt;

// Our own themes are drawn by hand: every colour is fixed, none is mixed. The
// colours in the order sidebarBG, sidebarText, sidebarMuted, sidebarSelection,
// listBG, listText, listMuted, listSelection, then editorBG, text, muted,
// accent, codeBG, highlight, separator.
struct OwnTheme {
    // The ids are distinct across both tables; a new row needs one that neither table uses yet.
    const char16_t *id;
    const char16_t *name;
    bool isDark;
    // Set by hand and independent of isDark: Paper, Sepia and Newsprint are light themes with a
    // dark sidebar.
    bool sidebarIsDark;
    // Values are 0xRRGGBB. A row with too many values does not compile, but one with too few does,
    // and its last colours are then zero, which is black.
    std::array<std::uint32_t, 15> colors;
};

// The position of a row matters: Theme::paper reads row 0, Theme::fog row 1 and so on to
// Theme::ember at row 10. A row inserted in the middle shifts every getter after it to the wrong
// theme, so add at the end or renumber the getters.
const OwnTheme ownRows[] = {
    {u"paper", u"Paper", light, true,
     {0x2D2C2E, 0xE9E6E2, 0x8F8B87, 0x454246, 0xF7F5F1, 0x2B2A28, 0x8E8A84, 0xEAE6DF,
      0xFFFEFB, 0x353331, 0xB9B5AE, 0xDE4F4A, 0xF3F0EA, 0xFFE59A, 0xE7E3DC}},
    {u"fog", u"Fog", light, false,
     {0xE6EAEF, 0x2B3440, 0x898F98, 0xD3D8DE, 0xF1F3F6, 0x2B3440, 0x8892A0, 0xE3E6E9,
      0xFAFBFC, 0x2B3440, 0x99A2AE, 0x4F7DD9, 0xF1F2F4, 0xFFE8A3, 0xDDE2E8}},
    {u"sepia", u"Sepia", light, true,
     {0x3A3028, 0xF0E5D3, 0xA39381, 0x4E4236, 0xF3EAD9, 0x40362C, 0x9A8B78, 0xE7DBC5,
      0xFBF5E6, 0x473D32, 0xBDAC95, 0xC4632F, 0xF0E6D2, 0xF4D688, 0xE4D8C2}},
    {u"meadow", u"Meadow", light, false,
     {0xE5ECE7, 0x27372E, 0x76887C, 0xCFDED4, 0xF3F7F4, 0x26302B, 0x85928A, 0xE0EAE3,
      0xFFFFFF, 0x2B332E, 0xA9B5AD, 0x2B9A6E, 0xEEF4F0, 0xD9F2BF, 0xDCE5DF}},
    {u"blush", u"Blush", light, false,
     {0xF5E8E9, 0x4A2F34, 0xA2858A, 0xEBD3D7, 0xFCF6F6, 0x3E2C30, 0xA08B8F, 0xF2E3E5,
      0xFFFDFD, 0x3D2D30, 0xC3AEB2, 0xC94B6C, 0xF8EEEF, 0xFFE0A8, 0xF0E2E4}},
    {u"newsprint", u"Newsprint", light, true,
     {0x2F2E2B, 0xE9E6E2, 0x8C8A87, 0x42403D, 0xEDE9E0, 0x2A2925, 0x8A867C, 0xDFDCD3,
      0xF4F1EA, 0x2A2925, 0x9A968D, 0x2F2E2B, 0xEBE8E1, 0xF2D675, 0xDCD7CC}},
    {u"contrast", u"High Contrast", light, false,
     {0xF0F0F0, 0x000000, 0x787878, 0xD8D8D8, 0xFFFFFF, 0x000000, 0x4D4D4D, 0xEDEDED,
      0xFFFFFF, 0x000000, 0x686868, 0x0047CC, 0xF4F4F4, 0xFFE14D, 0xB3B3B3}},
    {u"graphite", u"Graphite", dark, true,
     {0x1C1C1E, 0xDEDDE0, 0x7D7C82, 0x333236, 0x232325, 0xE6E5E8, 0x86858B, 0x353438,
      0x29292B, 0xDCDBDE, 0x6E6D73, 0xF26D67, 0x333235, 0x6A5A22, 0x38373A}},
    {u"midnight", u"Midnight", dark, true,
     {0x121722, 0xCDD5E3, 0x6B768A, 0x212A3C, 0x171D2A, 0xD8DFEB, 0x7A859A, 0x252F44,
      0x1B2231, 0xD3DAE7, 0x56627A, 0x7EA9FF, 0x232C3F, 0x4D4520, 0x263046}},
    {u"ink", u"Ink", dark, true,
     {0x000000, 0xE6E6E6, 0x737373, 0x1E1E1E, 0x0A0A0B, 0xE6E6E6, 0x6E6E73, 0x202021,
      0x000000, 0xE6E6E6, 0x5E5E62, 0xFF6B5E, 0x101010, 0x5C4A12, 0x1C1C1E}},
    {u"ember", u"Ember", dark, true,
     {0x16110E, 0xEADBCB, 0x80766D, 0x322B27, 0x1D1613, 0xEADBCB, 0x8C7A6A, 0x322A25,
      0x231B17, 0xEADBCB, 0x7C6C5E, 0xF0A04B, 0x312824, 0x5E4416, 0x342923}},
};

const QList<Theme> &ownThemes()
{
    // The lambda runs on the first call only, and C++ makes concurrent first callers wait for it.
    // Later calls return the same list, which is const and so can be read from several threads.
    static const QList<Theme> themes = [] {
        QList<Theme> list;
        for (const OwnTheme &row : ownRows) {
            Theme t;
            t.id = QString::fromUtf16(row.id);
            t.name = QString::fromUtf16(row.name);
            t.isDark = row.isDark;
            t.sidebarIsDark = row.sidebarIsDark;
            // Pointers to the members of t in the order of the colors array. Entry i receives
            // colour i, so the two orders must match: swapping two entries here swaps two colours
            // in each hand-drawn theme.
            QColor *roles[] = {&t.sidebarBG, &t.sidebarText, &t.sidebarMuted, &t.sidebarSelection, &t.listBG,
                               &t.listText,  &t.listMuted,   &t.listSelection, &t.editorBG,        &t.text,
                               &t.muted,     &t.accent,      &t.codeBG,        &t.highlight,       &t.separator};
            // The loop is bounded by the colours, not by the pointers. If the array in OwnTheme
            // grows, roles has to grow with it, or the loop runs past its end.
            for (size_t i = 0; i < row.colors.size(); ++i) *roles[i] = Platform::color(row.colors[i]);
            // Gives the hand-drawn themes one common family; the credit is not set for them.
            t.family = u"Wenk"_s;
            list.append(t);
        }
        return list;
    }();
    return themes;
}

// One published scheme: the eight colours the builder starts from.
struct Scheme {
    const char16_t *id;
    // Not unique: "Moon" is both a Rosé Pine and a Tokyo Night scheme, so tell schemes apart by
    // id, or show the family beside the name.
    const char16_t *name;
    const char16_t *family;
    bool isDark;
    // Also the base that fromPalette mixes the editor's muted text and code background from.
    std::uint32_t editorBG;
    // Also the base of the list selection and, when the row says derived, of the sidebar.
    std::uint32_t listBG;
    // The only colour a row may leave open. Whether the sidebar counts as dark is computed from
    // the final colour, so there is no column for it.
    std::optional<std::uint32_t> sidebar;
    // Serves the list and the editor alike, and the sidebar too when that is of the same kind as
    // the theme.
    std::uint32_t text;
    // The list takes it unchanged; the editor takes it at 85 percent over its background.
    std::uint32_t muted;
    std::uint32_t separator;
    std::uint32_t accent;
    // Already blended with the editor background, so fromPalette passes it on unmixed. If a row's
    // editorBG changes, this value has to be worked out again by hand.
    std::uint32_t highlight;
    const char16_t *credit;
};

// The published palettes, light schemes first. The list background is the
// scheme's panel or sidebar shade, muted its comment colour, highlight its
// yellow tinting the editor background.
const Scheme schemes[] = {
    {u"solarized-light", u"Solarized Light", u"Solarized", light, 0xFDF6E3, 0xEEE8D5, derived, 0x657B83, 0x93A1A1, 0xE4DDC8, 0x268BD2, 0xEBDBAA, u"Solarized · Ethan Schoonover"},
    {u"nord-light", u"Nord Light", u"Nord", light, 0xECEFF4, 0xE5E9F0, 0xD8DEE9, 0x2E3440, 0x616E88, 0xD8DEE9, 0x5E81AC, 0xECDDC0, u"Nord-inspired · Arctic Ice Studio"},
    {u"alucard", u"Alucard", u"Dracula", light, 0xFFFBEB, 0xECE9DF, 0xDEDCCF, 0x1F1F1F, 0x6C664B, 0xCECCC0, 0x644AC9, 0xE0D8B6, u"Dracula · Zeno Rocha"},
    {u"gruvbox-light", u"Gruvbox Light", u"Gruvbox", light, 0xFBF1C7, 0xF2E5BC, 0xEBDBB2, 0x3C3836, 0x928374, 0xD5C4A1, 0xAF3A03, 0xEAD29A, u"Gruvbox · Pavel Pertsev"},
    {u"gruvbox-material-light", u"Gruvbox Material Light", u"Gruvbox Material", light, 0xFBF1C7, 0xF2E5BC, derived, 0x654735, 0x928374, 0xDDCCAB, 0xC35E0A, 0xE9D198, u"Gruvbox Material · Sainnhe Park"},
    {u"catppuccin-latte", u"Latte", u"Catppuccin", light, 0xEFF1F5, 0xE6E9EF, 0xDCE0E8, 0x4C4F69, 0x7C7F93, 0xBCC0CC, 0x8839EF, 0xEAD3B4, u"Catppuccin"},
    {u"rose-pine-dawn", u"Dawn", u"Rosé Pine", light, 0xFAF4ED, 0xF2E9E1, 0xFFFAF3, 0x575279, 0x9893A5, 0xDFDAD9, 0x907AA9, 0xF5DAB5, u"Rosé Pine"},
    {u"tokyo-night-day", u"Tokyo Night Day", u"Tokyo Night", light, 0xE1E2E7, 0xD0D5E3, derived, 0x3760BF, 0x848CB5, 0xB4B5B9, 0x2E7DE9, 0xE8D9B8, u"Tokyo Night · enkia"},
    {u"everforest-light", u"Everforest Light", u"Everforest", light, 0xFDF6E3, 0xF4F0D9, derived, 0x5C6A72, 0x939F91, 0xE0DCC7, 0x8DA101, 0xF4DC9F, u"Everforest · Sainnhe Park"},
    {u"kanagawa-lotus", u"Lotus", u"Kanagawa", light, 0xF2ECBC, 0xE5DDB0, derived, 0x545464, 0x8A8980, 0xDCD5AC, 0x4D699B, 0xECD384, u"Kanagawa · Tommaso Laurenzi"},
    {u"one-light", u"One Light", u"One", light, 0xFAFAFA, 0xEAEAEB, derived, 0x383A42, 0xA0A1A7, 0xDBDBDC, 0x4078F2, 0xECDDBC, u"Atom One · GitHub"},
    {u"ayu-light", u"Ayu Light", u"Ayu", light, 0xFCFCFC, 0xF8F9FA, 0xF3F4F5, 0x5C6166, 0x8A9199, 0xDDE0E4, 0xFFAA33, 0xF9E5C6, u"Ayu · Ike Ku"},
    {u"primer-light", u"Primer Light", u"Primer", light, 0xFFFFFF, 0xF6F8FA, derived, 0x1F2328, 0x656D76, 0xD0D7DE, 0x0969DA, 0xFFF8C5, u"Primer · GitHub (MIT)"},
    {u"tomorrow", u"Tomorrow", u"Tomorrow", light, 0xFFFFFF, 0xEFEFEF, derived, 0x4D4D4C, 0x8E908C, 0xD6D6D6, 0x4271AE, 0xF9E9B3, u"Tomorrow · Chris Kempson"},
    {u"light-owl", u"Light Owl", u"Night Owl", light, 0xFBFBFB, 0xF0F0F0, derived, 0x403F53, 0x989FB1, 0xD9D9D9, 0x994CC3, 0xF3E4B0, u"Night Owl · Sarah Drasner"},
    {u"flexoki-light", u"Flexoki Light", u"Flexoki", light, 0xFFFCF0, 0xF2F0E5, 0xE6E4D9, 0x100F0F, 0x6F6E69, 0xDAD8CE, 0x205EA6, 0xEBDEB4, u"Flexoki · Steph Ango (MIT)"},
    {u"dayfox", u"Dayfox", u"Nightfox", light, 0xF6F2EE, 0xE4DCD4, derived, 0x3D2B5A, 0x837A72, 0xD3C7BB, 0x2848A9, 0xE4CBB3, u"Nightfox · EdenEast"},
    {u"dawnfox", u"Dawnfox", u"Nightfox", light, 0xFAF4ED, 0xEBE5DF, derived, 0x575279, 0x9893A5, 0xD0D8D8, 0x286983, 0xF5DAB5, u"Nightfox · EdenEast"},
    {u"vitesse-light", u"Vitesse Light", u"Vitesse", light, 0xFFFFFF, 0xF7F7F7, derived, 0x393A34, 0xA0ADA0, 0xE1E4E8, 0x1C6B48, 0xEBE4C3, u"Vitesse · Anthony Fu (MIT)"},
    {u"melange-light", u"Melange Light", u"Melange", light, 0xF1F1F1, 0xE9E1DB, derived, 0x54433A, 0x7D6658, 0xD9D3CE, 0xBC5C00, 0xDDD0B5, u"Melange · Sergio Alejandro Vargas"},
    {u"alabaster", u"Alabaster", u"Alabaster", light, 0xF7F7F7, 0xF0F0F0, derived, 0x000000, 0x777777, 0xE0E0E0, 0x007ACC, 0xFBDAAA, u"Alabaster · Nikita Prokopov"},
    {u"solarized-dark", u"Solarized Dark", u"Solarized", dark, 0x002B36, 0x073642, 0x00212B, 0x839496, 0x586E75, 0x0D3D4A, 0x268BD2, 0x364726, u"Solarized · Ethan Schoonover"},
    {u"nord", u"Nord", u"Nord", dark, 0x2E3440, 0x3B4252, 0x272C36, 0xD8DEE9, 0x7B88A1, 0x434C5E, 0x88C0D0, 0x5D5A53, u"Nord · Arctic Ice Studio"},
    {u"dracula", u"Dracula", u"Dracula", dark, 0x282A36, 0x21222C, 0x191A21, 0xF8F8F2, 0x6272A4, 0x44475A, 0xBD93F9, 0x5A5E4C, u"Dracula · Zeno Rocha"},
    {u"gruvbox-dark", u"Gruvbox Dark", u"Gruvbox", dark, 0x282828, 0x32302F, 0x1D2021, 0xEBDBB2, 0x928374, 0x3C3836, 0xFE8019, 0x5D4D2A, u"Gruvbox · Pavel Pertsev"},
    {u"gruvbox-material-dark", u"Gruvbox Material Dark", u"Gruvbox Material", dark, 0x282828, 0x32302F, derived, 0xD4BE98, 0x928374, 0x45403D, 0xE78A4E, 0x544834, u"Gruvbox Material · Sainnhe Park"},
    {u"catppuccin-frappe", u"Frappé", u"Catppuccin", dark, 0x303446, 0x292C3C, 0x232634, 0xC6D0F5, 0x949CBB, 0x51576D, 0xCA9EE6, 0x66605C, u"Catppuccin"},
    {u"catppuccin-macchiato", u"Macchiato", u"Catppuccin", dark, 0x24273A, 0x1E2030, 0x181926, 0xCAD3F5, 0x939AB7, 0x494D64, 0xC6A0F6, 0x615B58, u"Catppuccin"},
    {u"catppuccin-mocha", u"Mocha", u"Catppuccin", dark, 0x1E1E2E, 0x181825, 0x11111B, 0xCDD6F4, 0x9399B2, 0x45475A, 0xCBA6F7, 0x605955, u"Catppuccin"},
    {u"rose-pine", u"Rosé Pine", u"Rosé Pine", dark, 0x191724, 0x26233A, 0x1F1D2E, 0xE0DEF4, 0x6E6A86, 0x403D52, 0xC4A7E7, 0x504239, u"Rosé Pine"},
    {u"rose-pine-moon", u"Moon", u"Rosé Pine", dark, 0x232136, 0x393552, 0x2A273F, 0xE0DEF4, 0x6E6A86, 0x44415A, 0xC4A7E7, 0x584946, u"Rosé Pine"},
    {u"tokyo-night", u"Tokyo Night", u"Tokyo Night", dark, 0x1A1B26, 0x16161E, 0x121318, 0xC0CAF5, 0x565F89, 0x3B4261, 0x7AA2F7, 0x4C4037, u"Tokyo Night · enkia"},
    {u"tokyo-night-storm", u"Storm", u"Tokyo Night", dark, 0x24283B, 0x1F2335, 0x1B1E2D, 0xC0CAF5, 0x565F89, 0x3B4261, 0x7AA2F7, 0x534A46, u"Tokyo Night · enkia"},
    {u"tokyo-night-moon", u"Moon", u"Tokyo Night", dark, 0x222436, 0x1E2030, 0x191B29, 0xC8D3F5, 0x636DA6, 0x3B4261, 0x82AAFF, 0x594D46, u"Tokyo Night · enkia"},
    {u"everforest-dark", u"Everforest Dark", u"Everforest", dark, 0x2D353B, 0x343F44, 0x232A2E, 0xD3C6AA, 0x859289, 0x475258, 0xA7C080, 0x59574C, u"Everforest · Sainnhe Park"},
    {u"kanagawa-wave", u"Wave", u"Kanagawa", dark, 0x1F1F28, 0x2A2A37, 0x16161D, 0xDCD7BA, 0x727169, 0x363646, 0x7E9CD8, 0x51483F, u"Kanagawa · Tommaso Laurenzi"},
    {u"kanagawa-dragon", u"Dragon", u"Kanagawa", dark, 0x181616, 0x282727, 0x12120F, 0xC5C9C5, 0x737C73, 0x393836, 0x8BA4B0, 0x433D33, u"Kanagawa · Tommaso Laurenzi"},
    {u"one-dark", u"One Dark", u"One", dark, 0x282C34, 0x21252B, derived, 0xABB2BF, 0x5C6370, 0x181A1F, 0x61AFEF, 0x575146, u"Atom One · GitHub"},
    {u"ayu-mirage", u"Mirage", u"Ayu", dark, 0x242936, 0x1F2430, 0x1C212B, 0xCCCAC2, 0x707A8C, 0x171B24, 0xFFCC66, 0x5B5345, u"Ayu · Ike Ku"},
    {u"ayu-dark", u"Ayu Dark", u"Ayu", dark, 0x0D1017, 0x0F131A, 0x0B0E14, 0xBFBDB6, 0x565B66, 0x1E232B, 0xE6B450, 0x4A3926, u"Ayu · Ike Ku"},
    {u"primer-dark", u"Primer Dark", u"Primer", dark, 0x0D1117, 0x161B22, 0x010409, 0xE6EDF3, 0x7D8590, 0x30363D, 0x58A6FF, 0x3E331A, u"Primer · GitHub (MIT)"},
    {u"tomorrow-night", u"Tomorrow Night", u"Tomorrow", dark, 0x1D1F21, 0x282A2E, 0x1D1F21, 0xC5C8C6, 0x969896, 0x373B41, 0x81A2BE, 0x524936, u"Tomorrow · Chris Kempson"},
    {u"tomorrow-night-eighties", u"Eighties", u"Tomorrow", dark, 0x2D2D2D, 0x393939, 0x2D2D2D, 0xCCCCCC, 0x999999, 0x515151, 0x6699CC, 0x62553B, u"Tomorrow · Chris Kempson"},
    {u"night-owl", u"Night Owl", u"Night Owl", dark, 0x011627, 0x011627, 0x010F1C, 0xD6DEEB, 0x637777, 0x122D42, 0xC792EA, 0x3C4240, u"Night Owl · Sarah Drasner"},
    {u"oxocarbon", u"Oxocarbon", u"Oxocarbon", dark, 0x161616, 0x262626, 0x131313, 0xDDE1E6, 0x8D8D8D, 0x393939, 0x78A9FF, 0x403650, u"Oxocarbon · Nyoom Engineering"},
    {u"flexoki-dark", u"Flexoki Dark", u"Flexoki", dark, 0x100F0F, 0x1C1B1A, 0x100F0F, 0xCECDC3, 0x878580, 0x343331, 0x4385BE, 0x403411, u"Flexoki · Steph Ango (MIT)"},
    {u"nightfox", u"Nightfox", u"Nightfox", dark, 0x192330, 0x212E3F, 0x131A24, 0xCDCECF, 0x738091, 0x29394F, 0x719CD6, 0x4A4A41, u"Nightfox · EdenEast"},
    {u"duskfox", u"Duskfox", u"Nightfox", dark, 0x232136, 0x2D2A45, 0x191726, 0xE0DEF4, 0x817C9C, 0x373354, 0x569FBA, 0x584946, u"Nightfox · EdenEast"},
    {u"nordfox", u"Nordfox", u"Nightfox", dark, 0x2E3440, 0x39404F, 0x232831, 0xCDCECF, 0x60728A, 0x444C5E, 0x81A1C1, 0x5D5A53, u"Nightfox · EdenEast"},
    {u"terafox", u"Terafox", u"Nightfox", dark, 0x152528, 0x1D3337, 0x0F1C1E, 0xE6EAEA, 0x6D7F8B, 0x254147, 0x5A93AA, 0x4F453E, u"Nightfox · EdenEast"},
    {u"poimandres", u"Poimandres", u"Poimandres", dark, 0x1B1E28, 0x202430, 0x191D28, 0xA6ACCD, 0x767C9D, 0x303340, 0x5DE4C7, 0x494A47, u"Poimandres · Paul Henschel"},
    {u"vitesse-dark", u"Vitesse Dark", u"Vitesse", dark, 0x121212, 0x181818, 0x141414, 0xDBD7CA, 0x758575, 0x222222, 0x4D9375, 0x47412B, u"Vitesse · Anthony Fu (MIT)"},
    {u"melange-dark", u"Melange Dark", u"Melange", dark, 0x292522, 0x34302C, 0x292522, 0xECE1D7, 0xC1A78E, 0x403A36, 0xE49B5D, 0x5A4C35, u"Melange · Sergio Alejandro Vargas"},
    {u"alabaster-dark", u"Alabaster Dark", u"Alabaster", dark, 0x0E1415, 0x161B1C, 0x0E1415, 0xCECECE, 0x708B8D, 0x1D2324, 0xCD974B, 0x473B25, u"Alabaster · Nikita Prokopov"},
};

// Runs each row through fromPalette in table order, so the light schemes come before the dark ones
// in the result too.
QList<Theme> buildCatalogue()
{
    QList<Theme> themes;
    // The size is known from the table, so the list allocates once and needs no count to be kept
    // up by hand.
    themes.reserve(std::size(schemes));
    for (const Scheme &s : schemes) {
        // An empty s.sidebar is handed on as it is; fromPalette decides what replaces it. The
        // arguments from editorBG to highlight are nearly all plain integers, so the compiler will
        // not notice two of them swapped.
        themes.append(Theme::fromPalette(QString::fromUtf16(s.id), QString::fromUtf16(s.name),
                                         QString::fromUtf16(s.family), s.isDark, s.editorBG, s.listBG, s.sidebar,
                                         s.text, s.muted, s.separator, s.accent, s.highlight,
                                         QString::fromUtf16(s.credit)));
    }
    return themes;
}

const QList<Theme> &catalogue()
{
    // Built on the first call and then shared, so the mixing for all rows is done once per run.
    static const QList<Theme> themes = buildCatalogue();
    return themes;
}

} // namespace

// Each getter returns a copy of one row, found by its index in ownRows. The first call to one of
// them builds the whole hand-drawn list.
Theme Theme::paper() { return ownThemes()[0]; }
Theme Theme::fog() { return ownThemes()[1]; }
Theme Theme::sepia() { return ownThemes()[2]; }
Theme Theme::meadow() { return ownThemes()[3]; }
Theme Theme::blush() { return ownThemes()[4]; }
Theme Theme::newsprint() { return ownThemes()[5]; }
Theme Theme::contrast() { return ownThemes()[6]; }
Theme Theme::graphite() { return ownThemes()[7]; }
Theme Theme::midnight() { return ownThemes()[8]; }
Theme Theme::ink() { return ownThemes()[9]; }
Theme Theme::ember() { return ownThemes()[10]; }

// The hand-drawn themes come first, then the published schemes, each in table order. The list is
// returned by value, but QList shares its data until someone writes to it, so a call is cheap and
// a caller's changes do not reach the static list.
QList<Theme> Theme::all()
{
    static const QList<Theme> themes = [] {
        QList<Theme> list;
        // 65 is 11 hand-drawn themes plus 54 schemes. It only sets the capacity: after adding a
        // row the list would still be right, at the cost of one more allocation.
        list.reserve(65);
        list.append(ownThemes());
        list.append(catalogue());
        return list;
    }();
    return themes;
}

// Shifts the wanted byte to the bottom and masks it: shift 16 is red, 8 green, 0 blue. For
// 0xFDF6E3 and shift 8 that gives 0xF6, or 246. The result is a double so that callers can weight
// it without integer division.
double Theme::channel(std::uint32_t value, int shift) { return double((value >> shift) & 0xFF); }

// The weight is the share of b: 0 gives a, 1 gives b. It has to stay within 0 to 1, since nothing
// is clamped here and a result outside 0 to 255 would spoil the neighbouring channels in mix.
int Theme::mixChannel(int shift, std::uint32_t a, std::uint32_t b, double weight)
{
    // std::round takes halves away from zero: 165.5 becomes 166.
    return int(std::round((1.0 - weight) * channel(a, shift) + weight * channel(b, shift)));
}

// Blends the three channels separately and packs them again as 0xRRGGBB; bits above the lowest 24
// are dropped. Example: mix(0xEEE8D5, 0x000000, 0.035) scales 238, 232 and 213 by 0.965 and gives
// 230, 224 and 206, which is 0xE6E0CE.
std::uint32_t Theme::mix(std::uint32_t a, std::uint32_t b, double weight)
{
    return std::uint32_t(mixChannel(16, a, b, weight)) << 16 | std::uint32_t(mixChannel(8, a, b, weight)) << 8
           | std::uint32_t(mixChannel(0, a, b, weight));
}

// Brightness from 0 for black to 1 for white. The three weights add up to 1 and green counts most,
// as it does for the eye. They are applied to the stored channel values directly, without undoing
// gamma, which is enough for a light or dark decision.
double Theme::luma(std::uint32_t rgb)
{
    return (0.2126 * channel(rgb, 16) + 0.7152 * channel(rgb, 8) + 0.0722 * channel(rgb, 0)) / 255.0;
}

// Derives a full theme from the base colours in two steps: first the sidebar background and a text
// colour that can be read on it, then the remaining roles as blends of a background with its text.
// A larger weight moves a blend closer to the text. Dark themes mostly use larger weights than
// light ones.
Theme Theme::fromPalette(const QString &id, const QString &name, const QString &family, bool isDark,
                         std::uint32_t editorBG, std::uint32_t listBG, std::optional<std::uint32_t> sidebar,
                         std::uint32_t text, std::uint32_t muted, std::uint32_t separator, std::uint32_t accent,
                         std::uint32_t highlight, const std::optional<QString> &credit)
{
    // Black at 16 percent in dark themes, 3.5 percent in light ones. One Dark's list 0x21252B thus
    // gives the sidebar 0x1C1F24. value_or computes the mix even when the row has its own sidebar;
    // the result is then simply discarded.
    const std::uint32_t sidebarBG = sidebar.value_or(mix(listBG, 0x000000, isDark ? 0.16 : 0.035));
    // Decided by the colour itself, not by the theme's kind. A grey of 0x7F7F7F gives about 0.498
    // and is dark, 0x808080 gives about 0.502 and is light.
    const bool sidebarIsDark = luma(sidebarBG) < 0.5;
    // A sidebar of the other kind than the theme cannot take the theme's text colour.
    const std::uint32_t sidebarText = sidebarIsDark == isDark ? text : sidebarIsDark ? 0xE9E6E2 : 0x2B2A28;

    Theme t;
    t.id = id;
    t.name = name;
    t.isDark = isDark;
    t.sidebarIsDark = sidebarIsDark;
    t.sidebarBG = Platform::color(sidebarBG);
    t.sidebarText = Platform::color(sidebarText);
    // Halfway between background and text. For Primer Light the sidebar is 0xEDEFF1 and the text
    // 0x1F2328, which gives 0x86898D.
    t.sidebarMuted = Platform::color(mix(sidebarBG, sidebarText, 0.5));
    // Mixed with sidebarText, not text, so the selection also stands out on a sidebar of the other
    // kind. Primer Dark: 0x010409 with 13 percent of 0xE6EDF3 gives 0x1F2227.
    t.sidebarSelection = Platform::color(mix(sidebarBG, sidebarText, isDark ? 0.13 : 0.10));
    t.listBG = Platform::color(listBG);
    t.listText = Platform::color(text);
    t.listMuted = Platform::color(muted);
    // Weaker than the sidebar's selection. Primer Light: 0xF6F8FA with 7 percent of 0x1F2328 gives
    // 0xE7E9EB.
    t.listSelection = Platform::color(mix(listBG, text, isDark ? 0.10 : 0.07));
    t.editorBG = Platform::color(editorBG);
    t.text = Platform::color(text);
    // Slightly fainter than listMuted, which takes the same colour unmixed. On Primer Light's
    // white, 0x656D76 becomes 0x7C838B.
    t.muted = Platform::color(mix(editorBG, muted, 0.85));
    t.accent = Platform::color(accent);
    // The faintest of the blends, just enough to set code apart from the page: Primer Light's
    // white turns into 0xF5F5F5.
    t.codeBG = Platform::color(mix(editorBG, text, isDark ? 0.07 : 0.045));
    t.highlight = Platform::color(highlight);
    t.separator = Platform::color(separator);
    t.family = family;
    t.credit = credit;
    return t;
}

} // namespace wenk

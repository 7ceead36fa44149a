#pragma once

#include "Appearance/ColorScheme.h"

#include <QColor>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace wenk {

class Defaults;
struct ThemeFamilyGroup;

// One colour theme of the sidebar, the note list and the editor. The program
// knows only the built-in themes of Theme::all(); a theme is identified by its
// id alone.
struct Theme {
    QString id;
    QString name; // for a variant of a published family, maybe the variant alone ("Latte")
    bool isDark = false;
    bool sidebarIsDark = false;
    QColor sidebarBG;
    QColor sidebarText;
    QColor sidebarMuted;
    QColor sidebarSelection;
    QColor listBG;
    QColor listText;
    QColor listMuted;
    QColor listSelection;
    QColor editorBG;
    QColor text;
    QColor muted;
    QColor accent;
    QColor codeBG;
    QColor highlight;
    QColor separator;
    QString family;                // "Wenk" for our own themes
    std::optional<QString> credit; // the published scheme's credit; none for our own

    bool operator==(const Theme &other) const { return id == other.id; }

    // The label of pickers and commands: the name, prefixed with the family
    // unless the theme is our own or its name already says the family.
    QString displayName() const;
    // The accent, translucent, for tag pills.
    QColor selectionFill() const;

    // All 65 built-in themes: our own eleven, then the 54 published schemes.
    static QList<Theme> all();
    static QList<Theme> lightThemes();
    static QList<Theme> darkThemes();
    // The built-in theme with exactly this id.
    static std::optional<Theme> named(const QString &id);
    // The theme to show for a stored choice ("system" or an id) in the given
    // appearance; "system" reads "autoLightTheme" or "autoDarkTheme" afresh.
    static Theme resolve(const QString &choice, ColorScheme scheme);
    static Theme resolve(const QString &choice, ColorScheme scheme, const Defaults &defaults);
    // The themes grouped by family, families in order of first appearance.
    static QList<ThemeFamilyGroup> familyGroups(const QList<Theme> &themes);

    static Theme paper();
    static Theme fog();
    static Theme sepia();
    static Theme meadow();
    static Theme blush();
    static Theme newsprint();
    static Theme contrast();
    static Theme graphite();
    static Theme midnight();
    static Theme ink();
    static Theme ember();

    // The palette builder of the published schemes. Colours are 0xRRGGBB.
    static double channel(std::uint32_t value, int shift);
    static int mixChannel(int shift, std::uint32_t a, std::uint32_t b, double weight);
    // a blended towards b by `weight` (0 gives a), each channel rounded half away from zero.
    static std::uint32_t mix(std::uint32_t a, std::uint32_t b, double weight);
    // Rec. 709 luma of the 8-bit channels as they are, 0...1.
    static double luma(std::uint32_t rgb);
    // A whole theme from eight colours; the sidebar is derived from the list
    // background when none is given.
    static Theme fromPalette(const QString &id, const QString &name, const QString &family, bool isDark,
                             std::uint32_t editorBG, std::uint32_t listBG, std::optional<std::uint32_t> sidebar,
                             std::uint32_t text, std::uint32_t muted, std::uint32_t separator, std::uint32_t accent,
                             std::uint32_t highlight, const std::optional<QString> &credit);
};

struct ThemeFamilyGroup {
    QString family;
    QList<Theme> themes;
    bool operator==(const ThemeFamilyGroup &) const = default;
};

} // namespace wenk

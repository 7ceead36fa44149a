/*
 * Finds, labels and groups the built-in themes. Lookups go through all() and return copies;
 * resolve() turns a stored choice into a theme and ends at a fixed one when no id matches, so
 * callers always get something to show.
 */
#include "Appearance/Theme.h"

#include "Appearance/Prefs.h"
#include "Platform/Defaults.h"

#include <QHash>

namespace wenk {

using namespace Qt::StringLiterals;

QString Theme::displayName() const
{
    if (family == u"Wenk") return name;
    // With family "Cafe", the name "Latte" becomes "Cafe Latte", while "cafe Noir" stays as it is.
    if (name.contains(family, Qt::CaseInsensitive)) return name;
    return family + u' ' + name;
}

QColor Theme::selectionFill() const
{
    QColor fill = accent;
    fill.setAlphaF(isDark ? 0.18f : 0.11f);
    return fill;
}

std::optional<Theme> Theme::named(const QString &id)
{
    const QList<Theme> themes = all();
    for (const Theme &theme : themes)
        if (theme.id == id) return theme;
    return std::nullopt;
}

Theme Theme::resolve(const QString &choice, ColorScheme scheme) { return resolve(choice, scheme, Defaults::standard()); }

Theme Theme::resolve(const QString &choice, ColorScheme scheme, const Defaults &defaults)
{
    if (choice == u"system") {
        const bool dark = scheme == ColorScheme::dark;
        // Read afresh each time: a changed automatic theme shows at the next resolution.
        const QString automatic = Prefs::text(dark ? Prefs::autoDarkTheme : Prefs::autoLightTheme, defaults);
        // The theme's own isDark is not checked, so a light theme stored as the automatic dark one
        // is used.
        if (auto theme = named(automatic)) return *theme;
        return dark ? graphite() : paper();
    }
    if (auto theme = named(choice)) return *theme;
    return paper();
}

QList<Theme> Theme::lightThemes()
{
    QList<Theme> result;
    for (const Theme &theme : all())
        if (!theme.isDark) result.append(theme);
    return result;
}

QList<Theme> Theme::darkThemes()
{
    QList<Theme> result;
    for (const Theme &theme : all())
        if (theme.isDark) result.append(theme);
    return result;
}

QList<ThemeFamilyGroup> Theme::familyGroups(const QList<Theme> &themes)
{
    QList<ThemeFamilyGroup> groups;
    // Maps a family to its position in `groups`; a position stays right when appending moves the
    // list's elements. Families A, B, A give A with two themes, then B with one.
    QHash<QString, qsizetype> index;
    for (const Theme &theme : themes) {
        auto it = index.constFind(theme.family);
        if (it == index.constEnd()) {
            it = index.insert(theme.family, groups.size());
            groups.append({theme.family, {}});
        }
        groups[*it].themes.append(theme);
    }
    return groups;
}

} // namespace wenk

#include "Appearance/AppTheme.h"

#include "Appearance/ThemePalette.h"

#include <QApplication>
#include <QStyle>
#include <QToolTip>

#include <optional>

namespace wenk::AppTheme {

namespace {

std::optional<Theme> &applied()
{
    static std::optional<Theme> theme;
    return theme;
}

} // namespace

void apply(const Theme &theme)
{
    if (applied() && applied()->id == theme.id) return;
    applied() = theme;
    // Built on the style's own palette, never on the last theme's.
    const QPalette palette = themePalette(theme, QApplication::style()->standardPalette());
    QApplication::setPalette(palette);
    QToolTip::setPalette(palette);
}

Theme current() { return applied().value_or(Theme::paper()); }

} // namespace wenk::AppTheme

#include "Appearance/ThemePalette.h"

namespace wenk {

QPalette themePalette(const Theme &theme, const QPalette &base)
{
    QPalette palette = base;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, theme.editorBG);
        palette.setColor(group, QPalette::Base, theme.editorBG);
        palette.setColor(group, QPalette::WindowText, theme.text);
        palette.setColor(group, QPalette::Text, theme.text);
        palette.setColor(group, QPalette::ButtonText, theme.text);
        palette.setColor(group, QPalette::Highlight, theme.accent);
        palette.setColor(group, QPalette::HighlightedText, theme.isDark ? theme.text : theme.editorBG);
        palette.setColor(group, QPalette::Light, theme.separator);
        palette.setColor(group, QPalette::Mid, theme.separator);
        palette.setColor(group, QPalette::Dark, theme.separator);
    }
    palette.setColor(QPalette::Disabled, QPalette::Window, theme.editorBG);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, theme.muted);
    palette.setColor(QPalette::Disabled, QPalette::Text, theme.muted);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, theme.muted);
    palette.setColor(QPalette::Disabled, QPalette::Light, theme.editorBG);
    return palette;
}

} // namespace wenk

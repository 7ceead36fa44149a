/*
 * Turns a theme's colours into a widget palette. Each text colour is first worked out against the
 * surface it will lie on; then the active and inactive groups get the same roles, and the disabled
 * group a muted set. Roles on the same surface share one text colour, so a change of surface also
 * needs a new text colour for it.
 */
#include "Appearance/ThemePalette.h"

#include "Appearance/Contrast.h"

namespace wenk {

namespace {

// Weight 0 gives `a` and 1 gives `b`, channel by channel: 0.2 mixed towards 0.8 at 0.25 gives
// 0.35. Alpha is not carried over, so the result is opaque.
QColor mixed(const QColor &a, const QColor &b, double weight)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * weight),
                            float(a.greenF() + (b.greenF() - a.greenF()) * weight),
                            float(a.blueF() + (b.blueF() - a.blueF()) * weight));
}

} // namespace

QColor secondaryText(const Theme &theme, const QColor &background)
{
    return Contrast::readable(theme.muted, background, Contrast::secondaryText, theme.text);
}

QColor secondaryText(const Theme &theme) { return secondaryText(theme, theme.editorBG); }

QPalette themePalette(const Theme &theme, const QPalette &base)
{
    // A role that is not set below keeps its colour from `base`.
    QPalette palette = base;
    const QColor background = theme.editorBG;
    const QColor text = Contrast::readable(theme.text, background, Contrast::bodyText,
                                           Contrast::onFill(background));
    const QColor secondary = secondaryText(theme, background);
    // Buttons sit on the code shade; their text must read there too.
    const QColor button = theme.codeBG;
    const QColor buttonText = Contrast::readable(theme.text, button, Contrast::bodyText, Contrast::onFill(button));
    // Selections and menu highlights: the accent as a tint, as the lists and
    // the command bar draw their selected rows, with the body text on it.
    const QColor selection = mixed(background, theme.accent, theme.isDark ? 0.3 : 0.18);
    // The tint is a surface of its own, so the body text is worked out again for it. On white with
    // a pure blue accent, a light theme's 0.18 takes red and green down to 0.82 and leaves blue at
    // 1.
    const QColor selectedText = Contrast::readable(text, selection, Contrast::bodyText, Contrast::onFill(selection));
    const QColor frame = theme.separator;
    // Both groups are set alike, so a window keeps its colours when it loses the focus.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, background);
        palette.setColor(group, QPalette::Base, background);
        palette.setColor(group, QPalette::AlternateBase, theme.codeBG);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Text, text);
        // This one is meant to lie on the full accent, not on the selection tint.
        palette.setColor(group, QPalette::BrightText, Contrast::onFill(theme.accent));
        palette.setColor(group, QPalette::Button, button);
        palette.setColor(group, QPalette::ButtonText, buttonText);
        palette.setColor(group, QPalette::PlaceholderText, secondary);
        palette.setColor(group, QPalette::Highlight, selection);
        palette.setColor(group, QPalette::HighlightedText, selectedText);
        palette.setColor(group, QPalette::ToolTipBase, theme.codeBG);
        // Tooltips share the code shade with buttons, so the text worked out for buttons fits
        // here.
        palette.setColor(group, QPalette::ToolTipText, buttonText);
        palette.setColor(group, QPalette::Link, theme.accent);
        palette.setColor(group, QPalette::LinkVisited, theme.accent);
        // Frames and bevels: the separator and shades around it.
        palette.setColor(group, QPalette::Light, mixed(frame, background, 0.5));
        // Light and Midlight step from the separator towards the background, Dark and Shadow
        // towards the text. The mixed shades are opaque even when the separator is translucent,
        // while Mid takes it with its alpha.
        palette.setColor(group, QPalette::Midlight, mixed(frame, background, 0.25));
        palette.setColor(group, QPalette::Mid, frame);
        palette.setColor(group, QPalette::Dark, mixed(frame, text, 0.25));
        palette.setColor(group, QPalette::Shadow, mixed(frame, text, 0.5));
    }
    // Disabled: the same surfaces, the text muted (still a caption's contrast).
    palette.setColor(QPalette::Disabled, QPalette::Window, background);
    palette.setColor(QPalette::Disabled, QPalette::Base, background);
    palette.setColor(QPalette::Disabled, QPalette::AlternateBase, theme.codeBG);
    palette.setColor(QPalette::Disabled, QPalette::Button, button);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, secondary);
    palette.setColor(QPalette::Disabled, QPalette::Text, secondary);
    // `secondary` was worked out for the editor's background; buttons have another surface and
    // need their own muted text.
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, secondaryText(theme, button));
    palette.setColor(QPalette::Disabled, QPalette::PlaceholderText, secondary);
    // A disabled selection shows the frame colour in place of the accent tint, so it does not look
    // active.
    palette.setColor(QPalette::Disabled, QPalette::Highlight, frame);
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, secondary);
    palette.setColor(QPalette::Disabled, QPalette::BrightText, secondary);
    palette.setColor(QPalette::Disabled, QPalette::Light, background);
    palette.setColor(QPalette::Disabled, QPalette::Midlight, mixed(frame, background, 0.25));
    palette.setColor(QPalette::Disabled, QPalette::Mid, frame);
    // Dark, Mid and Shadow fall together here, which flattens the bevels of disabled widgets.
    palette.setColor(QPalette::Disabled, QPalette::Dark, frame);
    palette.setColor(QPalette::Disabled, QPalette::Shadow, frame);
    palette.setColor(QPalette::Disabled, QPalette::ToolTipBase, theme.codeBG);
    palette.setColor(QPalette::Disabled, QPalette::ToolTipText, secondary);
    palette.setColor(QPalette::Disabled, QPalette::Link, secondary);
    palette.setColor(QPalette::Disabled, QPalette::LinkVisited, secondary);
    return palette;
}

} // namespace wenk

#pragma once

#include "Appearance/Theme.h"

namespace wenk {

// The one appearance of the whole application. Views that know their theme
// paint with it; everything else (the menu bar, every menu and combo pop-up,
// prompts, message boxes, file dialogs, tooltips, other windows) takes the
// application's palette, which this sets from the theme, so no window or
// popup keeps the style's default grey in a dark theme.
namespace AppTheme {

// Puts `theme` on the application: its palette (`themePalette`) for every
// widget and tooltip. Applying the theme already applied does nothing.
void apply(const Theme &theme);
// The theme last applied; Paper before any.
Theme current();

} // namespace AppTheme
} // namespace wenk

#pragma once

#include <QPalette>

namespace wenk {

struct Theme;

// The widget palette of a theme: the editor's background and text, the
// accent for selections, the separator for frames and the muted text for
// disabled items. Menus and dialogs take it.
QPalette themePalette(const Theme &theme);

} // namespace wenk

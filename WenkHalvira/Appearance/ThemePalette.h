#pragma once

#include "Appearance/Theme.h"

#include <QPalette>

namespace wenk {

// A widget palette in a theme's colours: the theme's background and text,
// its accent for selections, its separator for frames, and muted text when
// disabled. Built on `base` for the roles a theme does not name.
QPalette themePalette(const Theme &theme, const QPalette &base);

} // namespace wenk

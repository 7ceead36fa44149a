#pragma once

#include "Appearance/Theme.h"

#include <QPalette>

namespace wenk {

// A widget palette in a theme's colours, every role set, so nothing drawn
// from it keeps the style's default greys: the theme's background and text,
// its code shade for buttons and fields' alternates, its accent for
// selections, its separator for frames, and secondary text that still reads
// (the theme's muted colour, darkened or lightened as far as it must be).
// The application wears it (`applyApplicationTheme`), so every window, menu,
// dialog and popup starts from it.
QPalette themePalette(const Theme &theme, const QPalette &base = {});

// The theme's muted colour, made readable as a secondary caption on `background`.
QColor secondaryText(const Theme &theme, const QColor &background);
// The same on the editor's background.
QColor secondaryText(const Theme &theme);

} // namespace wenk

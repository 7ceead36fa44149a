#pragma once

#include <QColor>

namespace wenk {

// Readability of text on a background, as the accessibility guidelines
// measure it: the ratio of the two colours' relative luminances (1 to 21).
namespace Contrast {

// Body text needs this much; secondary captions and large text the lesser.
inline constexpr double bodyText = 4.5;
inline constexpr double secondaryText = 3.0;

// Relative luminance of an opaque colour, 0 (black) to 1 (white).
double luminance(const QColor &colour);
// `top` drawn over `bottom`: a translucent colour blended with what is under it.
QColor over(const QColor &top, const QColor &bottom);
// The ratio of `text` (blended over `background` when translucent) to `background`.
double ratio(const QColor &text, const QColor &background);
// `text`, or when it reads worse than `minimum` on `background`, the first
// blend of it towards `toward` that reads well enough (`toward` itself at worst).
QColor readable(const QColor &text, const QColor &background, double minimum, const QColor &toward);
// Black or white, whichever reads better on `background`.
QColor onFill(const QColor &background);

} // namespace Contrast
} // namespace wenk

/*
 * Measures how well two colours read against each other and adjusts a colour until it reads well
 * enough. ratio() flattens translucent text with over(), then compares luminances built from
 * linearised channels; readable() and onFill() choose by that ratio.
 */
#include "Appearance/Contrast.h"

#include <algorithm>
#include <cmath>

namespace wenk::Contrast {

namespace {

double linear(double channel)
{
    // Undoes the sRGB transfer curve, as luminance weights hold only for linear light.
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

QColor blend(const QColor &a, const QColor &b, double weight)
{
    const auto mix = [weight](double x, double y) { return x + (y - x) * weight; };
    return QColor::fromRgbF(float(mix(a.redF(), b.redF())), float(mix(a.greenF(), b.greenF())),
                            float(mix(a.blueF(), b.blueF())));
}

} // namespace

double luminance(const QColor &colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

QColor over(const QColor &top, const QColor &bottom)
{
    const double alpha = top.alphaF();
    if (alpha >= 1.0) return top.toRgb();
    QColor opaqueTop = top.toRgb();
    opaqueTop.setAlphaF(1.0f);
    return blend(bottom.toRgb(), opaqueTop, alpha);
}

double ratio(const QColor &text, const QColor &background)
{
    const double a = luminance(over(text, background));
    const double b = luminance(background);
    // The lighter colour goes on top, so the order of the two doesn't matter. White on black gives
    // 1.05 / 0.05 = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor readable(const QColor &text, const QColor &background, double minimum, const QColor &toward)
{
    const QColor start = over(text, background);
    // Text that passes is returned untouched, with its own alpha; blends are opaque.
    if (ratio(start, background) >= minimum) return text;
    // Twenty small steps: the first that reads well keeps most of the colour.
    for (int step = 1; step <= 20; ++step) {
        const QColor tried = blend(start, toward, step / 20.0);
        if (ratio(tried, background) >= minimum) return tried;
    }
    // Reached when even step 20, a full blend, stays under `minimum`.
    return toward;
}

QColor onFill(const QColor &background)
{
    return ratio(Qt::white, background) >= ratio(Qt::black, background) ? QColor(Qt::white) : QColor(Qt::black);
}

} // namespace wenk::Contrast

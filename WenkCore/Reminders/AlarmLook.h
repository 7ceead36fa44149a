#pragma once

#include <QColor>
#include <QString>

#include <array>
#include <cstdint>

namespace wenk {

class Defaults;

// The few theme colours the alarm panel draws with, and the signature of sound
// and theme whose change makes the scheduler rebuild its notifications.
namespace AlarmLook {

using Palette = std::array<std::uint32_t, 8>;

// The chosen theme ("theme", default "system") resolved light and then dark:
// editor background, text, muted and accent of each, as 0xRRGGBB.
Palette palette();
Palette palette(const Defaults &defaults);
// The panel's accent: the dark theme's accent, opaque.
QColor tint();
QColor tint(const Defaults &defaults);
// The chosen sound's raw value followed at once by the palette in upper-case
// hexadecimal without leading zeros, joined with "." ("chime0.0.0.0.0.0.0.0").
QString signature();
QString signature(const Defaults &defaults);
// The signature of a given sound's raw value and palette.
QString signature(const QString &soundRaw, const Palette &palette);

} // namespace AlarmLook
} // namespace wenk

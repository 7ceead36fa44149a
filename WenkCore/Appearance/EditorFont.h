#pragma once

#include <QFont>
#include <QString>

#include <array>
#include <optional>

namespace wenk {

// The editor's font choice, in the order the settings list them.
enum class EditorFont { avenir, system, serif, rounded, mono };

namespace EditorFonts {

inline constexpr std::array<EditorFont, 5> allCases = {EditorFont::avenir, EditorFont::system, EditorFont::serif,
                                                       EditorFont::rounded, EditorFont::mono};

QString rawValue(EditorFont font);
QString displayName(EditorFont font);
// Only the exact raw value gives a font ("Serif" gives none).
std::optional<EditorFont> fromRawValue(const QString &raw);

// Font weights on the scale the styling passes: 0 is regular, negative is
// lighter, positive bolder (bold is 0.4).
namespace Weight {
inline constexpr double ultraLight = -0.8;
inline constexpr double thin = -0.6;
inline constexpr double light = -0.4;
inline constexpr double regular = 0.0;
inline constexpr double medium = 0.23;
inline constexpr double semibold = 0.3;
inline constexpr double bold = 0.4;
inline constexpr double heavy = 0.56;
inline constexpr double black = 0.62;
} // namespace Weight

// That weight on Qt's 1...1000 scale (regular 400, bold 700), interpolated
// between the named weights.
int qtWeight(double weight);

// The font at `size` points and `weight`, made once per process for each
// size and weight and then taken from the cache. Main thread only.
QFont font(EditorFont font, double size, double weight = Weight::regular);
// The same without the cache. A family that is not installed falls back to
// the system font of that size and weight; mono is made at 0.92 of the size.
QFont makeFont(EditorFont font, double size, double weight);

// "avenir|16.0|0.0": the raw value, the size and the weight, each number in
// its shortest exact form with a fractional part.
QString cacheKey(EditorFont font, double size, double weight);
bool isCached(const QString &key);

} // namespace EditorFonts
} // namespace wenk

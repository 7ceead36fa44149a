#include "Appearance/EditorFont.h"

#include <QFontDatabase>
#include <QHash>
#include <QLocale>
#include <QStringList>

#include <cmath>
#include <iterator>

namespace wenk::EditorFonts {

using namespace Qt::StringLiterals;

namespace {

// Fonts of this desktop that stand in for the designs of the original
// platform, best first; none of them installed falls back to the system font.
// Lato (scripts/setup installs it) is the humanist sans here, so the default
// font is not the system font a second time under another name.
const QStringList avenirFamilies = {u"Avenir Next"_s, u"Lato"_s};
const QStringList serifFamilies = {u"Noto Serif"_s, u"DejaVu Serif"_s, u"Liberation Serif"_s};
const QStringList roundedFamilies = {u"Quicksand"_s, u"Nunito"_s, u"Varela Round"_s};

QFont sized(QFont font, double size, double weight)
{
    // A size that is no size at all would lay text out at nothing or NaN.
    font.setPointSizeF(std::isfinite(size) && size > 0 ? size : 12.0);
    font.setWeight(QFont::Weight(qtWeight(weight)));
    return font;
}

QFont systemFont(double size, double weight)
{
    return sized(QFontDatabase::systemFont(QFontDatabase::GeneralFont), size, weight);
}

std::optional<QFont> installedFont(const QStringList &families, double size, double weight)
{
    for (const QString &family : families)
        if (QFontDatabase::hasFamily(family)) return sized(QFont(family), size, weight);
    return std::nullopt;
}

QString numberText(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    bool plainInteger = !text.isEmpty();
    for (QChar c : text)
        if (!c.isDigit() && c != u'-') plainInteger = false;
    if (plainInteger) text += u".0"_s;
    return text;
}

QHash<QString, QFont> &fontCache()
{
    static QHash<QString, QFont> cache;
    return cache;
}

} // namespace

QString rawValue(EditorFont font)
{
    switch (font) {
    case EditorFont::avenir: return u"avenir"_s;
    case EditorFont::system: return u"system"_s;
    case EditorFont::serif: return u"serif"_s;
    case EditorFont::rounded: return u"rounded"_s;
    case EditorFont::mono: return u"mono"_s;
    }
    return {};
}

QString displayName(EditorFont font)
{
    switch (font) {
    case EditorFont::avenir: return u"Avenir Next"_s;
    case EditorFont::system: return u"San Francisco"_s;
    case EditorFont::serif: return u"New York"_s;
    case EditorFont::rounded: return u"SF Rounded"_s;
    case EditorFont::mono: return u"SF Mono"_s;
    }
    return {};
}

std::optional<EditorFont> fromRawValue(const QString &raw)
{
    for (EditorFont font : allCases)
        if (rawValue(font) == raw) return font;
    return std::nullopt;
}

int qtWeight(double weight)
{
    struct Point {
        double weight;
        int qt;
    };
    static constexpr Point points[] = {{Weight::ultraLight, 100}, {Weight::thin, 200}, {Weight::light, 300},
                                       {Weight::regular, 400},    {Weight::medium, 500}, {Weight::semibold, 600},
                                       {Weight::bold, 700},       {Weight::heavy, 800}, {Weight::black, 900}};
    if (std::isnan(weight)) return 400;
    if (weight <= points[0].weight) return points[0].qt;
    for (size_t i = 1; i < std::size(points); ++i) {
        if (weight <= points[i].weight) {
            const Point &a = points[i - 1], &b = points[i];
            return int(std::lround(a.qt + (weight - a.weight) / (b.weight - a.weight) * (b.qt - a.qt)));
        }
    }
    return points[std::size(points) - 1].qt;
}

QString cacheKey(EditorFont font, double size, double weight)
{
    return rawValue(font) + u'|' + numberText(size) + u'|' + numberText(weight);
}

bool isCached(const QString &key) { return fontCache().contains(key); }

QFont font(EditorFont font, double size, double weight)
{
    // The highlighter asks for fonts on every run of every pass: a lookup by a
    // short key instead of a trip through the font database.
    const QString key = cacheKey(font, size, weight);
    QHash<QString, QFont> &cache = fontCache();
    auto it = cache.constFind(key);
    if (it != cache.constEnd()) return *it;
    QFont made = makeFont(font, size, weight);
    cache.insert(key, made);
    return made;
}

QFont makeFont(EditorFont font, double size, double weight)
{
    switch (font) {
    case EditorFont::avenir:
        return installedFont(avenirFamilies, size, weight).value_or(systemFont(size, weight));
    case EditorFont::system:
        return systemFont(size, weight);
    case EditorFont::serif:
        return installedFont(serifFamilies, size, weight).value_or(systemFont(size, weight));
    case EditorFont::rounded:
        return installedFont(roundedFamilies, size, weight).value_or(systemFont(size, weight));
    case EditorFont::mono: {
        QFont mono = sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), size * 0.92, weight);
        mono.setStyleHint(QFont::Monospace);
        mono.setFixedPitch(true);
        return mono;
    }
    }
    return systemFont(size, weight);
}

} // namespace wenk::EditorFonts

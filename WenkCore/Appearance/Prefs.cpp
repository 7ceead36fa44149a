/*
 * Reads and writes preferences in a Defaults store, guarding against values of the wrong type or
 * out of reach. One table gives each key its type, its fallback and, for some, the texts allowed;
 * text(), number() and boolean() look a key up there before they judge the stored value. The
 * readers for layout add a second stage, usable(), which replaces or clamps numbers. The size and
 * markup commands read the current state, compute the next and write it back.
 */
#include "Appearance/Prefs.h"

#include <QList>

#include <algorithm>
#include <cmath>

namespace wenk::Prefs {

using namespace Qt::StringLiterals;

namespace {

struct Entry {
    QLatin1StringView key;
    Type type;
    QVariant fallback;
    QList<QLatin1StringView> values; // the only texts the key may hold; empty: any text
};

// Built on the first call and constant afterwards, so the references that entry() returns stay
// valid. A key passed to type(), defaultValue(), text(), number() or boolean() needs a row here.
const QList<Entry> &entries()
{
    static const QList<Entry> list = [] {
        QList<QLatin1StringView> sounds(alarmSounds.begin(), alarmSounds.end());
        return QList<Entry>{
            {theme, Type::text, u"system"_s, {}},
            {editorFont, Type::text, u"avenir"_s,
             {"avenir"_L1, "system"_L1, "serif"_L1, "rounded"_L1, "mono"_L1}},
            {editorFontSize, Type::number, defaultEditorFontSize, {}},
            {lineHeight, Type::number, 1.4, {}},
            {lineWidth, Type::number, 720.0, {}},
            {hideMarkup, Type::boolean, true, {}},
            {spellcheck, Type::boolean, true, {}},
            {showWordCount, Type::boolean, true, {}},
            {sortOrder, Type::text, u"modified"_s, {"modified"_L1, "created"_L1, "title"_L1}},
            {showFileNames, Type::boolean, true, {}},
            {autoLightTheme, Type::text, u"paper"_s, {}},
            {linkStyle, Type::text, u"markdown"_s, {"markdown"_L1, "wiki"_L1}},
            {autoDarkTheme, Type::text, u"graphite"_s, {}},
            {alarmSound, Type::text, u"chime"_s, sounds},
            {alarmNotch, Type::boolean, true, {}},
            {alarmRing, Type::boolean, true, {}},
        };
    }();
    return list;
}

const Entry &entry(QLatin1StringView key)
{
    for (const Entry &e : entries())
        if (e.key == key) return e;
    // Ends the process, so an unknown key is a programming error and not a case for callers to
    // handle.
    qFatal("Prefs: unknown key %s", key.data());
}

// The stored number, or nothing when the key holds no number.
std::optional<double> storedNumber(QLatin1StringView key, const Defaults &defaults)
{
    const QVariant value = defaults.object(key);
    // The type is checked before converting, because QVariant would also turn the text "18" or a
    // Boolean into a number; here both count as nothing stored.
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::Int:
        return value.toDouble();
    default:
        return std::nullopt;
    }
}

// A number that layout can live with: not finite or not positive reads as the
// fallback, the rest is kept within [low, high].
double usable(double value, double fallback, double low, double high)
{
    // Must come before the clamp, which would let a NaN through. For the font size, with limits 6
    // and 144 and fallback 16: 200 gives 144, 3 gives 6, and 0 or -4 gives 16.
    if (!std::isfinite(value) || value <= 0) return fallback;
    return std::clamp(value, low, high);
}

} // namespace

Type type(QLatin1StringView key) { return entry(key).type; }

QVariant defaultValue(QLatin1StringView key) { return entry(key).fallback; }

QString text(QLatin1StringView key, const Defaults &defaults)
{
    const Entry &e = entry(key);
    Q_ASSERT(e.type == Type::text);
    const QVariant value = defaults.object(key);
    if (value.typeId() != QMetaType::QString) return e.fallback.toString();
    const QString stored = value.toString();
    // An empty list lets any text pass, so a theme id that does not exist is returned as stored;
    // Theme::resolve() deals with it.
    if (!e.values.isEmpty() && !e.values.contains(stored)) return e.fallback.toString();
    return stored;
}

// The stored number comes back unchecked, even NaN or negative; layout code should use fontSize(),
// lineHeightMultiple() or columnWidth() instead.
double number(QLatin1StringView key, const Defaults &defaults)
{
    const Entry &e = entry(key);
    Q_ASSERT(e.type == Type::number);
    return storedNumber(key, defaults).value_or(e.fallback.toDouble());
}

bool boolean(QLatin1StringView key, const Defaults &defaults)
{
    const Entry &e = entry(key);
    Q_ASSERT(e.type == Type::boolean);
    const QVariant value = defaults.object(key);
    // Only a stored Boolean counts: the text "no" is not false.
    return value.typeId() == QMetaType::Bool ? value.toBool() : e.fallback.toBool();
}

EditorFont font(const Defaults &defaults)
{
    // text() already limits the value to the table's list, so this fallback matters only if that
    // list and the raw values of EditorFont drift apart.
    return EditorFonts::fromRawValue(text(editorFont, defaults)).value_or(EditorFont::avenir);
}

SortOrder noteOrder(const Defaults &defaults)
{
    return SortOrders::fromRawValue(text(sortOrder, defaults)).value_or(SortOrder::modified);
}

bool writesWikiLinks(const Defaults &defaults) { return text(linkStyle, defaults) == u"wiki"; }

// Reads the store directly because this key has no row in the table; boolean() would end the
// process.
bool syncOn(const Defaults &defaults)
{
    const QVariant value = defaults.object(syncWithICloud);
    return value.typeId() == QMetaType::Bool && value.toBool();
}

double fontSize(const Defaults &defaults)
{
    return usable(number(editorFontSize, defaults), defaultEditorFontSize, 6.0, 144.0);
}

double lineHeightMultiple(const Defaults &defaults)
{
    return usable(number(lineHeight, defaults), defaultValue(lineHeight).toDouble(), 0.5, 4.0);
}

double columnWidth(const Defaults &defaults)
{
    return usable(number(lineWidth, defaults), defaultValue(lineWidth).toDouble(), 240.0, 10000.0);
}

// Steps from the stored number and not from fontSize(), so the reader's limits of 6 and 144 do not
// shift the starting point.
void changeTextSize(int step, TextSizeSource source, Defaults &defaults)
{
    // A stored NaN or infinity is no size to step from.
    double current = storedNumber(editorFontSize, defaults).value_or(defaultEditorFontSize);
    if (!std::isfinite(current)) current = defaultEditorFontSize;
    double next = current + step;
    switch (source) {
    case TextSizeSource::viewMenu:
        // From a stored 30, a step of +1 gives 26 and -1 gives 29; from 8, +1 gives 9 and -1 gives
        // 12. The command bar turns the 29 into 26 and the 9 into 12.
        next = step > 0 ? std::min(next, maxEditorFontSize) : std::max(next, minEditorFontSize);
        break;
    case TextSizeSource::commandBar:
        next = std::min(std::max(next, minEditorFontSize), maxEditorFontSize);
        break;
    }
    defaults.set(editorFontSize, next);
}

// Writes the default as a value and does not remove the key.
void resetTextSize(Defaults &defaults) { defaults.set(editorFontSize, defaultEditorFontSize); }

QString markupCommandTitle(const Defaults &defaults)
{
    return boolean(hideMarkup, defaults) ? u"Show Markdown"_s : u"Hide Markdown"_s;
}

// With nothing stored, the current state reads as true, so the first toggle writes false.
void toggleMarkup(Defaults &defaults) { defaults.set(hideMarkup, !boolean(hideMarkup, defaults)); }

} // namespace wenk::Prefs

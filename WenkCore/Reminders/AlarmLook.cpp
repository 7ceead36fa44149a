/*
 * Reduces the saved theme to eight colour numbers and joins them with the alarm sound's raw value
 * into one string that can be compared. The forms without an argument use the standard Defaults,
 * and both tint and signature build on palette.
 */
#include "Reminders/AlarmLook.h"

#include "Appearance/Prefs.h"
#include "Appearance/Theme.h"
#include "Platform/Defaults.h"
#include "Platform/Platform.h"
#include "Reminders/AlarmSound.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace wenk::AlarmLook {

Palette palette() { return palette(Defaults::standard()); }

Palette palette(const Defaults &defaults)
{
    const QString choice = defaults.stringValue(Prefs::theme).value_or(u"system"_s);
    Palette result{};
    std::size_t i = 0;
    // The order is fixed: light fills slots 0 to 3, dark 4 to 7.
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const Theme theme = Theme::resolve(choice, scheme, defaults);
        for (const QColor &colour : {theme.editorBG, theme.text, theme.muted, theme.accent})
            result[i++] = Platform::hexValue(colour);
    }
    return result;
}

QColor tint() { return tint(Defaults::standard()); }

// Slot 7 is the last one filled, the dark accent.
QColor tint(const Defaults &defaults) { return Platform::color(palette(defaults)[7]); }

QString signature() { return signature(Defaults::standard()); }

QString signature(const Defaults &defaults) { return signature(AlarmSound::saved(defaults).rawValue(), palette(defaults)); }

QString signature(const QString &soundRaw, const Palette &palette)
{
    QStringList numbers;
    // For example, 0x00FF10 becomes "FF10".
    for (std::uint32_t value : palette) numbers.append(QString::number(value, 16).toUpper());
    return soundRaw + numbers.join(u'.');
}

} // namespace wenk::AlarmLook

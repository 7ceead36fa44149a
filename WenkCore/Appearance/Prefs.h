#pragma once

#include "Appearance/EditorFont.h"
#include "Model/SortOrder.h"
#include "Platform/Defaults.h"

#include <QLatin1StringView>
#include <QString>
#include <QVariant>

#include <array>

namespace wenk {

// The user's preferences of the appearance, the editor, the note list and the
// reminder alerts: their keys, types and defaults, and the readers and writers
// that do not go through the settings window. The keys are the stored format
// and never change.
namespace Prefs {

inline constexpr QLatin1StringView theme{"theme"};
inline constexpr QLatin1StringView editorFont{"editorFont"};
inline constexpr QLatin1StringView editorFontSize{"editorFontSize"};
inline constexpr QLatin1StringView lineHeight{"lineHeight"};
inline constexpr QLatin1StringView lineWidth{"lineWidth"};
inline constexpr QLatin1StringView hideMarkup{"hideMarkup"};
inline constexpr QLatin1StringView spellcheck{"spellcheck"};
inline constexpr QLatin1StringView showWordCount{"showWordCount"};
inline constexpr QLatin1StringView sortOrder{"sortOrder"};
inline constexpr QLatin1StringView showFileNames{"showFileNames"};
inline constexpr QLatin1StringView autoLightTheme{"autoLightTheme"};
inline constexpr QLatin1StringView linkStyle{"linkStyle"};
inline constexpr QLatin1StringView autoDarkTheme{"autoDarkTheme"};
inline constexpr QLatin1StringView alarmSound{"alarmSound"};
inline constexpr QLatin1StringView alarmNotch{"alarmNotch"};
inline constexpr QLatin1StringView alarmRing{"alarmRing"};

// Whether the user has turned sync on (no value: off). Sentences about what
// sync does show only while it is.
inline constexpr QLatin1StringView syncWithICloud{"syncWithICloud"};

// Every preference key above the sync switch, in their order.
inline constexpr std::array<QLatin1StringView, 16> allKeys = {
    theme,      editorFont,    editorFontSize, lineHeight,     lineWidth, hideMarkup,    spellcheck, showWordCount,
    sortOrder,  showFileNames, autoLightTheme, linkStyle,      autoDarkTheme, alarmSound, alarmNotch, alarmRing};

// The keys that the settings sync mirrors between devices, in its order; the
// others stay on the device.
inline constexpr std::array<QLatin1StringView, 12> syncedKeys = {
    theme,      autoLightTheme, autoDarkTheme, editorFont, lineHeight, hideMarkup,
    spellcheck, showWordCount,  showFileNames, linkStyle,  sortOrder,  alarmSound};

// The raw values of the alarm sounds.
inline constexpr std::array<QLatin1StringView, 15> alarmSounds = {
    QLatin1StringView("chime"),       QLatin1StringView("beeps"),     QLatin1StringView("starship"),
    QLatin1StringView("transmission"), QLatin1StringView("hyperdrive"), QLatin1StringView("harp"),
    QLatin1StringView("fairy"),       QLatin1StringView("horn"),      QLatin1StringView("morning"),
    QLatin1StringView("softbell"),    QLatin1StringView("orbit"),     QLatin1StringView("nebula"),
    QLatin1StringView("musicbox"),    QLatin1StringView("windchimes"), QLatin1StringView("system")};

enum class Type { text, number, boolean };

inline constexpr double defaultEditorFontSize = 16.0;
inline constexpr double minEditorFontSize = 12.0; // what the size commands and the settings offer
inline constexpr double maxEditorFontSize = 26.0;

Type type(QLatin1StringView key);
// The value every reader assumes when the key holds nothing usable.
QVariant defaultValue(QLatin1StringView key);

// Direct reads. Only a stored value of the key's type counts (numbers may be
// integers); anything else reads as the default. A key with a fixed set of
// texts ("editorFont", "sortOrder", "linkStyle", "alarmSound") reads any other
// text, letter case included, as its default.
QString text(QLatin1StringView key, const Defaults &defaults = Defaults::standard());
double number(QLatin1StringView key, const Defaults &defaults = Defaults::standard());
bool boolean(QLatin1StringView key, const Defaults &defaults = Defaults::standard());

EditorFont font(const Defaults &defaults = Defaults::standard());
SortOrder noteOrder(const Defaults &defaults = Defaults::standard());
// Only the exact text "wiki" asks for wiki links.
bool writesWikiLinks(const Defaults &defaults = Defaults::standard());
bool syncOn(const Defaults &defaults = Defaults::standard());

// The editor's numbers as the style uses them. Values arrive from other
// devices and hand-edited files, so one that is not a finite positive number
// reads as the default, and one beyond all reason is brought back within
// reach; ordinary values, also outside the settings' ranges, stay as stored.
double fontSize(const Defaults &defaults = Defaults::standard());
double lineHeightMultiple(const Defaults &defaults = Defaults::standard());
double columnWidth(const Defaults &defaults = Defaults::standard());

// Bigger and Smaller Text. The View menu clamps only in the direction of the
// step, so a size stored outside 12...26 moves by one; the command bar brings
// it inside either way.
enum class TextSizeSource { viewMenu, commandBar };
void changeTextSize(int step, TextSizeSource source, Defaults &defaults = Defaults::standard());
// Actual Text Size.
void resetTextSize(Defaults &defaults = Defaults::standard());

// The command bar's markup command: "Show Markdown" while markup is hidden,
// "Hide Markdown" otherwise; running it writes the opposite.
QString markupCommandTitle(const Defaults &defaults = Defaults::standard());
void toggleMarkup(Defaults &defaults = Defaults::standard());

} // namespace Prefs
} // namespace wenk

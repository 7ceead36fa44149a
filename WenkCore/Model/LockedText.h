#pragma once

#include <QString>
#include <QStringView>

// The locked form of a note's text: its body sealed inside the text, under a
// title line that starts with "🔒". Reading a note needs to recognise it (a
// locked note has no tags, to-dos or words of its own), so it lives with the
// note; sealing and opening are the lock manager's.
namespace wenk::LockedText {

inline constexpr QStringView lockSymbol = u"🔒";
inline constexpr QStringView lockPrefix = u"wenk-locked:v1:";
// Written by Plavo; still read, never written.
inline constexpr QStringView legacyLockPrefix = u"plavo-locked:v1:";

// Whether a note text is in the locked form: it starts with the lock symbol
// and holds one of the two prefixes anywhere.
bool isLockedText(QStringView text);

// The title shown for a locked text: its first non-empty line without the
// lock symbol (its first character, whatever it is), trimmed of spaces and
// tabs; "Locked Note" when nothing is left.
QString lockedTitle(QStringView text);

} // namespace wenk::LockedText

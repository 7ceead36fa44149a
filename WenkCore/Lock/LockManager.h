#pragma once

#include <QString>
#include <QStringView>

namespace wenk {

// Locked notes: a note's body sealed inside its own text, under a title line
// that starts with "🔒". For now this holds the text tests every part of the
// system uses to recognise a locked note and to title it.
class LockManager {
public:
    static constexpr QStringView lockSymbol = u"🔒";
    static constexpr QStringView lockPrefix = u"wenk-locked:v1:";
    // Written by Plavo; still read, never written.
    static constexpr QStringView legacyLockPrefix = u"plavo-locked:v1:";

    // Whether a note text is in the locked form: it starts with the lock
    // symbol and holds one of the two prefixes anywhere.
    static bool isLockedText(QStringView text);

    // The title shown for a locked text: its first non-empty line without the
    // lock symbol (its first character, whatever it is), trimmed of spaces and
    // tabs; "Locked Note" when nothing is left.
    static QString lockedTitle(QStringView text);
};

} // namespace wenk

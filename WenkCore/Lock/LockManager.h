#pragma once

#include "Model/LockedText.h"

namespace wenk {

// Locked notes. For now this holds what recognises a locked note and titles
// it, which the note itself reads (Model/LockedText).
class LockManager {
public:
    static constexpr QStringView lockSymbol = LockedText::lockSymbol;
    static constexpr QStringView lockPrefix = LockedText::lockPrefix;
    static constexpr QStringView legacyLockPrefix = LockedText::legacyLockPrefix;

    static bool isLockedText(QStringView text) { return LockedText::isLockedText(text); }
    static QString lockedTitle(QStringView text) { return LockedText::lockedTitle(text); }
};

} // namespace wenk

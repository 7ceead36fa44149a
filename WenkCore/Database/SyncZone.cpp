#include "Database/SyncZone.h"

namespace wenk::SyncZone {

bool isDefault(QStringView key)
{
    if (key.isEmpty()) return true;
    const qsizetype bar = key.lastIndexOf(u'|');
    return bar >= 0 && key.sliced(bar + 1) == defaultOwner;
}

} // namespace wenk::SyncZone

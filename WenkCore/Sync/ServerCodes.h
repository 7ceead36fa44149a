#pragma once

#include "Sync/SyncRecord.h"

#include <QString>

namespace wenk {

// What a record service's error code means to the sync engine, for a whole
// request: network codes become networkUnavailable; 9, 10 and 36
// notAuthenticated; 11 unknownItem; 25 quotaExceeded; 26 and 28
// zoneNotFound; any other `other` with "Sync server error N: " and the
// description. Never permissionFailure or serverRecordChanged: those come
// from single records of a send.
SyncError syncErrorForCode(int code, const QString &description);

} // namespace wenk

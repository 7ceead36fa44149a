#pragma once

#include <QString>

namespace wenk {

// One line of the sync side's log on standard output, "[WenkSync] " first.
// Control characters become "?", so a name from a record cannot break or
// forge lines.
void syncLog(const QString &line);

} // namespace wenk

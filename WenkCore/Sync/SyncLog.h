#pragma once

#include <QString>

#include <functional>

namespace wenk {

// One line of the sync side's log on standard output, "[WenkSync] " first.
// Control characters become "?", so a name from a record cannot break or
// forge lines.
void syncLog(const QString &line);
// Also hands each line (without the prefix) to `sink`, on the thread that
// logs; an empty function stops that. Tests read the log this way.
void setSyncLogSink(std::function<void(const QString &line)> sink);

} // namespace wenk

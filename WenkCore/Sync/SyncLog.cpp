#include "Sync/SyncLog.h"

#include <cstdio>

namespace wenk {

void syncLog(const QString &line)
{
    QString shown = line;
    for (QChar &c : shown)
        if (c.category() == QChar::Other_Control) c = u'?';
    std::printf("[WenkSync] %s\n", shown.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace wenk

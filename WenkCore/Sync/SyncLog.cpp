/*
 * Cleans each log line of control characters and writes it to standard output, then hands it to an
 * optional sink held under one mutex.
 */
#include "Sync/SyncLog.h"

#include <cstdio>
#include <mutex>

namespace wenk {

namespace {
std::mutex sinkLock;
std::function<void(const QString &)> &sink()
{
    static std::function<void(const QString &)> held;
    return held;
}
} // namespace

void setSyncLogSink(std::function<void(const QString &line)> newSink)
{
    std::lock_guard guard(sinkLock);
    sink() = std::move(newSink);
}

void syncLog(const QString &line)
{
    QString shown = line;
    for (QChar &c : shown)
        if (c.category() == QChar::Other_Control) c = u'?';
    std::printf("[WenkSync] %s\n", shown.toUtf8().constData());
    std::fflush(stdout);
    // The sink is copied under the lock and called outside it, so a sink that sets another sink
    // cannot deadlock.
    std::function<void(const QString &)> tell;
    {
        std::lock_guard guard(sinkLock);
        tell = sink();
    }
    if (tell) tell(shown);
}

} // namespace wenk

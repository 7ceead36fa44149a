/*
 * Holds one process-wide sink in an atomic slot, with a shared mutex that lets threads report side
 * by side while a replacement waits for them.
 */
#include "Platform/CorePerf.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>

namespace wenk::CorePerf {

namespace {
std::atomic<std::shared_ptr<const Sink>> &sinkSlot()
{
    static std::atomic<std::shared_ptr<const Sink>> slot;
    return slot;
}
// Held shared while a sink is called, and alone while one is replaced.
std::shared_mutex &callers()
{
    static std::shared_mutex lock;
    return lock;
}
} // namespace

std::shared_ptr<const Sink> log()
{
    return sinkSlot().load(std::memory_order_acquire);
}

void setLog(Sink sink)
{
    // A sink must not call setLog(), since its own thread already holds this lock shared.
    std::unique_lock replacing(callers());
    sinkSlot().store(sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr,
                     std::memory_order_release);
}

void line(const QString &text)
{
    if (!log()) return;
    std::shared_lock calling(callers());
    // Loaded again under the lock, because the sink may have gone since the first test.
    if (auto sink = log()) (*sink)(text);
}

QString formatLine(const QString &label, double milliseconds)
{
    return QString::asprintf("  %s: %.1f ms", label.toUtf8().constData(), milliseconds);
}

} // namespace wenk::CorePerf

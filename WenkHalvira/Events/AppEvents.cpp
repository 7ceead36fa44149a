/*
 * Holds the shared event bus and sends commands on it, with an optional timing line written before
 * the receivers run.
 */
#include "Events/AppEvents.h"

#include "Platform/CorePerf.h"

#include <QElapsedTimer>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

// The timing lines count from the process's first use of the bus.
QElapsedTimer &traceClock()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock;
}

} // namespace

AppEvents &AppEvents::shared()
{
    // Never deleted, so the bus stays usable while other static objects are destroyed at exit.
    static AppEvents *events = new AppEvents;
    traceClock();
    return *events;
}

void sendCommand(const QString &name, AppEvents &events)
{
    if (CorePerf::log()) {
        const double ms = double(traceClock().nsecsElapsed()) / 1e6;
        CorePerf::line(u"  sendCommand "_s + name + u" at +"_s + QString::number(ms, 'f', 1) + u" ms"_s);
    }
    Q_EMIT events.command(name);
}

} // namespace wenk

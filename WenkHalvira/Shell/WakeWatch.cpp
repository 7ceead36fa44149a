#include "Shell/WakeWatch.h"

#include <QDBusConnection>
#include <QDateTime>

#include <ctime>

using namespace Qt::StringLiterals;

namespace wenk {

WakeWatch::Clocks WakeWatch::systemClocks()
{
    return {
        [] { return QDateTime::currentMSecsSinceEpoch(); },
        [] {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
        },
    };
}

WakeWatch::WakeWatch(std::function<void()> onWake, QObject *parent)
    : WakeWatch(std::move(onWake), systemClocks(), true, parent)
{
}

WakeWatch::WakeWatch(std::function<void()> onWake, Clocks clocks, bool watchSystemBus, QObject *parent)
    : QObject(parent)
    , m_onWake(std::move(onWake))
    , m_clocks(std::move(clocks))
{
    m_offset = offset();
    m_timer.setInterval(checkIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &WakeWatch::checkClocks);
    m_timer.start();
    if (watchSystemBus) {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (bus.isConnected()) {
            bus.connect(u"org.freedesktop.login1"_s, u"/org/freedesktop/login1"_s,
                        u"org.freedesktop.login1.Manager"_s, u"PrepareForSleep"_s, this,
                        SLOT(prepareForSleep(bool)));
        }
    }
}

qint64 WakeWatch::offset() const
{
    return m_clocks.wallMs() - m_clocks.monotonicMs();
}

void WakeWatch::checkClocks()
{
    // Measured between two looks: slow drift and the clock's slewing never
    // add up to a jump.
    const qint64 now = offset();
    const bool jumped = qAbs(now - m_offset) > jumpToleranceMs;
    m_offset = now;
    if (jumped) woke();
}

void WakeWatch::prepareForSleep(bool sleeping)
{
    if (!sleeping) woke();
}

void WakeWatch::woke()
{
    // The new offset is the baseline, so logind's notice and the clock check
    // answer one wake once.
    m_offset = offset();
    if (m_onWake) m_onWake();
}

} // namespace wenk

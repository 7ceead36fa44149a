/*
 * Implements the clock on Qt: an elapsed timer started at construction gives the time, and each
 * scheduled piece of work gets a single-shot timer, kept in a map under its number until it fires
 * or is cancelled.
 */
#include "Platform/WindowClock.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTimer>

#include <memory>

namespace wenk {

namespace {

class SystemClock : public WindowClock {
public:
    SystemClock() { m_started.start(); }

    qint64 now() const override { return m_started.elapsed(); }

    int schedule(int ms, std::function<void()> work) override
    {
        const int id = ++m_last;
        auto timer = std::make_shared<QTimer>();
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &QTimer::timeout, [this, id, work = std::move(work)] {
            // Taken out first: the work may schedule or cancel.
            const auto held = m_timers.take(id);
            // `held` keeps the timer alive until the work returns, since the map no longer does.
            if (held) work();
        });
        m_timers.insert(id, timer);
        timer->start(ms);
        return id;
    }

    void cancel(int id) override
    {
        if (const auto timer = m_timers.take(id)) timer->stop();
    }

private:
    QElapsedTimer m_started;
    QHash<int, std::shared_ptr<QTimer>> m_timers;
    int m_last = 0;
};

} // namespace

WindowClock &WindowClock::system()
{
    static SystemClock *clock = new SystemClock;
    return *clock;
}

} // namespace wenk

/*
 * A clock that keeps scheduled work with its due time and runs it on the caller's thread when time
 * is advanced.
 */
#pragma once

#include "Platform/WindowClock.h"

#include <QHash>

#include <functional>
#include <utility>

namespace wenk::bench {

// Time that moves only when the benchmark says so: `advance` runs what fell
// due, earliest first.
class SteppedClock : public WindowClock {
public:
    qint64 now() const override { return m_now; }
    int schedule(int ms, std::function<void()> work) override
    {
        m_work.insert(++m_last, {m_now + ms, std::move(work)});
        return m_last;
    }
    void cancel(int id) override { m_work.remove(id); }
    void advance(qint64 ms)
    {
        m_now += ms;
        for (;;) {
            int next = 0;
            // Ids start at 1, so 0 means nothing is due. The search starts over after every call,
            // because work may schedule or cancel more.
            for (auto it = m_work.cbegin(); it != m_work.cend(); ++it)
                if (it->first <= m_now && (!next || it->first < m_work[next].first)) next = it.key();
            if (!next) return;
            // Removed before it runs, so work can change the table.
            m_work.take(next).second();
        }
    }

private:
    qint64 m_now = 0;
    int m_last = 0;
    QHash<int, std::pair<qint64, std::function<void()>>> m_work;
};

} // namespace wenk::bench

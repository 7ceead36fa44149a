/*
 * Keeps a time for tests that stands still until advance() is called. Work given to schedule()
 * waits in a hash under its id, and advance() runs what falls due on the caller's stack, moving
 * now() to the due time first.
 */
#pragma once

#include "Platform/WindowClock.h"

#include <QHash>

#include <functional>
#include <utility>

namespace wenk::test {

// Time that moves only when a test says so; due work runs in order as it passes.
class ManualClock : public WindowClock {
public:
    qint64 now() const override { return m_now; }
    int schedule(int ms, std::function<void()> work) override
    {
        const int id = ++m_last;
        m_work.insert(id, {m_now + ms, std::move(work)});
        return id;
    }
    void cancel(int id) override { m_work.remove(id); }

    void advance(qint64 ms)
    {
        const qint64 until = m_now + ms;
        for (;;) {
            // Ids start at 1, so 0 can mean that nothing is due.
            int next = 0;
            qint64 due = until + 1;
            for (auto it = m_work.cbegin(); it != m_work.cend(); ++it)
                if (it->first <= until && it->first < due) {
                    due = it->first;
                    next = it.key();
                }
            if (!next) break;
            m_now = due;
            // Taken out before it runs, so the work may schedule or cancel; the next search sees
            // those changes.
            const auto work = m_work.take(next).second;
            work();
        }
        m_now = until;
    }
    int pending() const { return int(m_work.size()); }

private:
    qint64 m_now = 1000000;
    int m_last = 0;
    QHash<int, std::pair<qint64, std::function<void()>>> m_work;
};

} // namespace wenk::test

#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>

namespace wenk {

class WindowClock;

// A tapped open to-do shows ticked at once and is ticked in its note a moment
// later, so a slip of the pointer can still be seen before the row moves away.
// Views key their waiting ticks as they draw them; a second tap while one
// waits schedules another landing, which finds the key gone and does nothing.
// The To-dos pane waits 0.7 s, the shopping list 0.5 s. Main thread only.
class DeferredTicks {
public:
    DeferredTicks(WindowClock &clock, int delayMs);
    // Cancels every landing still waiting.
    ~DeferredTicks();
    DeferredTicks(const DeferredTicks &) = delete;
    DeferredTicks &operator=(const DeferredTicks &) = delete;

    int delayMs() const { return m_delayMs; }
    bool isPending(const QString &key) const { return m_pending.contains(key); }
    const QSet<QString> &pending() const { return m_pending; }

    // Marks `key` waiting and, after the delay, runs `land` if the key still
    // waits then (it is no longer waiting while `land` runs).
    void start(const QString &key, std::function<void()> land);
    // Forgets every waiting key without landing it.
    void clear();

private:
    WindowClock &m_clock;
    int m_delayMs;
    QSet<QString> m_pending;
    QHash<int, QString> m_scheduled; // clock work number: key
};

} // namespace wenk

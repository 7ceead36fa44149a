/*
 * Holds the waiting keys apart from the clock's work numbers, so a landing whose key was forgotten
 * still fires but does nothing, and the destructor can cancel what the clock still holds.
 */
#include "Todos/DeferredTicks.h"

#include "Platform/WindowClock.h"

#include <memory>

namespace wenk {

DeferredTicks::DeferredTicks(WindowClock &clock, int delayMs)
    : m_clock(clock)
    , m_delayMs(delayMs)
{
}

DeferredTicks::~DeferredTicks()
{
    for (auto it = m_scheduled.cbegin(); it != m_scheduled.cend(); ++it) m_clock.cancel(it.key());
}

void DeferredTicks::start(const QString &key, std::function<void()> land)
{
    m_pending.insert(key);
    // Shared because schedule returns the number only after the callback that needs it was made.
    auto id = std::make_shared<int>(0);
    *id = m_clock.schedule(m_delayMs, [this, key, id, land = std::move(land)] {
        m_scheduled.remove(*id);
        if (m_pending.remove(key)) land();
    });
    m_scheduled.insert(*id, key);
}

void DeferredTicks::clear() { m_pending.clear(); }

} // namespace wenk

#include "Reminders/ReminderScheduler.h"

namespace wenk {

ReminderScheduler &ReminderScheduler::shared()
{
    // Never destroyed: its timer must not outlive the application object.
    static ReminderScheduler *scheduler = new ReminderScheduler;
    return *scheduler;
}

ReminderScheduler::ReminderScheduler()
{
    m_pending.setSingleShot(true);
    m_pending.setInterval(1000);
    connect(&m_pending, &QTimer::timeout, this, &ReminderScheduler::rescheduleDue);
}

void ReminderScheduler::scheduleSoon()
{
    m_pending.start();
    Q_EMIT scheduledSoon();
}

} // namespace wenk

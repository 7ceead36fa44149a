#pragma once

#include <QObject>
#include <QTimer>

namespace wenk {

// Schedules the reminders of the notes' to-dos. For now it only keeps the
// debounce the store relies on: every change of the notes asks for a
// reschedule one second later, and a burst of changes gives one.
class ReminderScheduler : public QObject {
    Q_OBJECT
public:
    // The one scheduler, made on first use (on the main thread).
    static ReminderScheduler &shared();

    // Cancels the pending reschedule and arms a new one 1.0 s from now.
    // Returns at once.
    void scheduleSoon();

    bool isPending() const { return m_pending.isActive(); }

Q_SIGNALS:
    // A reschedule was asked for (the pending one was re-armed).
    void scheduledSoon();
    // The pending reschedule came due.
    void rescheduleDue();

private:
    ReminderScheduler();
    QTimer m_pending;
};

} // namespace wenk

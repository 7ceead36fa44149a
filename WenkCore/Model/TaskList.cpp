/*
 * Puts off the reading of a stored to-do list until something needs it. later() keeps the reader
 * and the promised count in a shared Later, and list(), reminders() and read() all go through one
 * call_once, so threads that ask together wait for a single run and see its result. isPending()
 * looks only at the atomic flag and never waits.
 */
#include "Model/TaskList.h"

#include <atomic>
#include <mutex>

namespace wenk {

struct TaskList::Later {
    std::once_flag once;
    Read read; // dropped once it has run, with whatever it holds on to
    QList<NoteTask> tasks;
    QList<Reminder> reminders;
    bool readable = false;
    std::atomic<bool> done = false;
};

TaskList TaskList::later(qsizetype count, Read read)
{
    TaskList list;
    list.m_count = count;
    // With nothing to read, the list stays a held one and its reader is dropped uncalled.
    if (count == 0) return list;
    list.m_later = std::make_shared<Later>();
    list.m_later->read = std::move(read);
    return list;
}

bool TaskList::read() const
{
    if (!m_later) return true;
    Later &later = *m_later;
    std::call_once(later.once, [&] {
        auto tasks = later.read ? later.read() : std::nullopt;
        // A list of another length would leave the note's counts wrong.
        if (tasks && tasks->size() == m_count) {
            later.tasks = std::move(*tasks);
            later.reminders = remindersOf(later.tasks);
            later.readable = true;
        }
        later.read = nullptr;
        // Set last, with release, so a thread that sees isPending() turn false also sees the
        // filled lists; a failed read sets it too.
        later.done.store(true, std::memory_order_release);
    });
    return later.readable;
}

const QList<NoteTask> &TaskList::list() const
{
    if (!m_later) return m_tasks;
    read();
    return m_later->tasks;
}

const QList<TaskList::Reminder> &TaskList::reminders() const
{
    if (!m_later) return m_reminders;
    read();
    return m_later->reminders;
}

QList<TaskList::Reminder> TaskList::remindersOf(const QList<NoteTask> &tasks)
{
    QList<Reminder> reminders;
    for (qsizetype i = 0; i < tasks.size(); ++i)
        if (!tasks[i].done && tasks[i].remind) reminders.append({tasks[i].remind->toMSecsSinceEpoch(), int(i)});
    return reminders;
}

bool TaskList::isPending() const
{
    return m_later && !m_later->done.load(std::memory_order_acquire);
}

} // namespace wenk

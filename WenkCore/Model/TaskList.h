#pragma once

#include "Model/NoteTask.h"

#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace wenk {

// A note's to-dos: a list, or one still in its stored form that is read on
// the first ask, on whichever thread asks first. A launch lists its notes
// before their to-dos are read (they are most of what its snapshot holds);
// the count is known from the start, so counts never wait for the read.
// A plain value: copies share one read.
class TaskList {
public:
    // What reads a stored list: nothing when it cannot be read.
    using Read = std::function<std::optional<QList<NoteTask>>()>;

    // An undone to-do that reminds: when (milliseconds since the epoch) and
    // its place in the list.
    struct Reminder {
        qint64 at = 0;
        int task = 0;
        friend bool operator==(const Reminder &, const Reminder &) = default;
    };

    TaskList() = default;
    // Implicit: a held list is one.
    TaskList(QList<NoteTask> tasks)
        : m_tasks(std::move(tasks)), m_reminders(remindersOf(m_tasks)), m_count(m_tasks.size())
    {
    }
    // `count` to-dos that `read` gives when first asked for.
    static TaskList later(qsizetype count, Read read);

    // The to-dos; empty when the stored list could not be read.
    const QList<NoteTask> &list() const;
    qsizetype size() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    QList<NoteTask>::const_iterator begin() const { return list().cbegin(); }
    QList<NoteTask>::const_iterator end() const { return list().cend(); }

    // The undone to-dos that remind, in list order; read with the list. Worked
    // out once per list, where it is made or read (a local time's instant
    // asks the time zone), so whoever looks through every note's reminders
    // pays for none of that.
    const QList<Reminder> &reminders() const;

    // Reads a stored list now if it is not read yet; false when it could not
    // be read (or did not hold `size()` to-dos). A held list is always read.
    bool read() const;
    // Not read yet.
    bool isPending() const;

    friend bool operator==(const TaskList &a, const TaskList &b) { return a.list() == b.list(); }

private:
    struct Later;
    static QList<Reminder> remindersOf(const QList<NoteTask> &tasks);
    QList<NoteTask> m_tasks;
    QList<Reminder> m_reminders;
    std::shared_ptr<Later> m_later;
    qsizetype m_count = 0;
};

} // namespace wenk

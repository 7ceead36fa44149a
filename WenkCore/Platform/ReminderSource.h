#pragma once

#include "Platform/SourceReminder.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace wenk {

// Where reminders come from: the desktop's task lists, or a folder of
// iCalendar files. Called on the reader's worker thread only, one call at
// a time; a source never throws.
class ReminderSource {
public:
    enum class Access { notDetermined, denied, full };

    struct List {
        QString id;
        QString title;
        friend bool operator==(const List &, const List &) = default;
    };
    struct Fetched {
        QString listID;
        SourceReminder reminder;
    };

    virtual ~ReminderSource() = default;

    // What tells this source's lists and reminders apart from another's.
    virtual QString idPrefix() const = 0;
    // Cheap and synchronous; callable from any thread.
    virtual Access access() const = 0;
    // Asks for access (may wait for the user); whether it is granted.
    virtual bool requestAccess() = 0;
    virtual QList<List> lists() = 0;
    // The open reminders of the lists.
    virtual QList<Fetched> openReminders(const QList<List> &lists) = 0;
    // The reminders of the lists completed between the two moments.
    virtual QList<Fetched> completedReminders(const QList<List> &lists, const QDateTime &from,
                                              const QDateTime &to) = 0;
    // Stops what is under way, from any thread; later calls find nothing.
    // Sources whose calls are short need not.
    virtual void cancel() {}
};

} // namespace wenk

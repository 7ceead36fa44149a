#pragma once

// Notes whose to-dos are read in a given calendar, and fixed moments in it.

#include "support/TestSupport.h"
#include "Platform/Calendar.h"
#include "Model/Note.h"
#include "Model/NoteTask.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <QUuid>

namespace wenk::test {

inline Calendar zone(const char *name)
{
    return Calendar(QTimeZone(name));
}

inline QDateTime localAt(const Calendar &calendar, int y, int m, int d, int hour = 0, int minute = 0)
{
    return calendar.moment(QDate(y, m, d), QTime(hour, minute));
}

// A note of `text` whose markers are local times of `calendar` (the note
// model reads them in the process's zone, so a zone of its own needs the
// snapshot form).
inline Note noteIn(const Calendar &calendar, const QString &text, const QDateTime &modified = {},
                   const QUuid &id = QUuid::createUuid())
{
    Note::Snapshot s;
    s.id = id;
    s.created = modified;
    s.modified = modified;
    s.tasks = NoteTask::tasksIn(text, calendar);
    return Note(s, nullptr);
}

} // namespace wenk::test

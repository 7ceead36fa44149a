#pragma once

#include "Platform/Calendar.h"
#include "Model/Note.h"
#include "Model/NoteTask.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <utility>

namespace wenk {

struct TodoGroups;

// One row of the to-do list: a to-do line of a note, whether it counts as done
// (its own tick or one of an enclosing to-do), the to-do line whose markers
// schedule it (its own, else the nearest scheduled one above it), and its
// progress when to-dos are nested under it.
struct TodoItem {
    struct Progress {
        int done = 0;
        int total = 0;
        friend bool operator==(const Progress &, const Progress &) = default;
    };

    Note note;
    NoteTask task;
    NoteTask schedule;
    bool isDone = false;
    std::optional<Progress> progress;
    int level = 0; // nesting depth as a section shows the row

    // The note's upper-case identifier, "#" and the 0-based line: it follows
    // the line, so inserting a line above gives the same to-do a new id.
    QString id() const;
    static QString noteKey(const QUuid &noteID);

    // Every to-do line of every note given, in order; nothing is filtered.
    static TodoGroups collect(const QList<Note> &notes);

    // How many rows have their own to-do open (ticked rows shown under open
    // parents do not count).
    static qsizetype openCount(const QList<TodoItem> &rows);
    // The order within a section: reminder, else deadline, earliest first
    // (rows with neither first); then the note's identifier text, then the line.
    static bool scheduleOrder(const TodoItem &a, const TodoItem &b);

    // Whether the row's schedule is for today, and its day otherwise: the
    // day of its reminder or start date, else of its deadline.
    bool isForToday(const QDateTime &now, const Calendar &calendar) const;
    std::optional<QDateTime> day(const QDateTime &now, const Calendar &calendar) const;
};

// The rows of a list of notes with their lookups: rows by note and line, and
// the lines of the to-dos directly under each to-do line. Sections are read
// from it; it is built afresh for every use.
struct TodoGroups {
    QList<TodoItem> items;
    QHash<QUuid, QHash<int, qsizetype>> byLine; // note, line: index into items
    QHash<QUuid, QHash<int, QList<int>>> children;

    // The row of a note's line; null when there is none.
    const TodoItem *row(const QUuid &noteID, int line) const;

    // The rows given (a section, in its order) with the to-dos that belong
    // under them, each with its level: a row whose parent is among them goes
    // below the parent; a ticked to-do shows below its open parent.
    QList<TodoItem> nested(const QList<TodoItem> &rows) const;

    // A section's row without a copy: its index in `items` and its level.
    struct Placed {
        qsizetype index = 0;
        int level = 0;
        friend bool operator==(const Placed &, const Placed &) = default;
    };
    using Placement = QList<Placed>;
    // Copies of the rows placed, each with its level.
    QList<TodoItem> itemsOf(const Placement &placement) const;

    // Sections. Each reads the clock and calendar it is given; sorts are stable.
    // The ...At forms place the rows; the others copy them.
    Placement todayAt(const QDateTime &now, const Calendar &calendar) const;
    Placement eveningAt(const QDateTime &now, const Calendar &calendar) const;
    QList<std::pair<QDateTime, Placement>> upcomingAt(const QDateTime &now, const Calendar &calendar) const;
    Placement somedayAt(const QDateTime &now, const Calendar &calendar) const;
    QList<std::pair<Note, Placement>> byNoteAt(const QDateTime &now, const Calendar &calendar) const;
    Placement completedAt() const;

    QList<TodoItem> open() const;
    QList<TodoItem> forToday(const QDateTime &now, const Calendar &calendar) const;
    QList<TodoItem> today(const QDateTime &now, const Calendar &calendar) const;
    QList<TodoItem> evening(const QDateTime &now, const Calendar &calendar) const;
    QList<std::pair<QDateTime, QList<TodoItem>>> upcoming(const QDateTime &now, const Calendar &calendar) const;
    QList<TodoItem> someday(const QDateTime &now, const Calendar &calendar) const;
    QList<std::pair<Note, QList<TodoItem>>> byNote(const QDateTime &now, const Calendar &calendar) const;
    QList<TodoItem> completed() const;

    // Order keys of a schedule's dates, as QDateTime compares them; 0 when absent.
    struct Times {
        qint64 when = 0;
        qint64 remind = 0;
        qint64 due = 0;
    };

private:
    friend struct TodoItem; // collect fills the lookups below

    // Sections pick rows by their index in `items`.
    // `listed` holds, by row, the stamp of the call that lists it, so that one
    // buffer serves every group of a section.
    Placement nestedAt(const QList<qsizetype> &rows) const;
    Placement nestedAt(const QList<qsizetype> &rows, QList<qsizetype> &listed, qsizetype stamp) const;
    QList<qsizetype> sortedBySchedule(QList<qsizetype> rows) const;
    QList<qsizetype> forTodayAt(const QDateTime &now, const Calendar &calendar) const;
    // Fills the dates and, with `lookups`, the lookups from `items`,
    // `byLine` and `children`.
    void index(bool lookups);

    // By row of `items`, so that sections need no hash lookups and no time
    // zone conversions: the row `row()` gives for its note and line, the row
    // of its parent line (-1 for none), its children's rows
    // (childRows[childFrom[i]] up to childRows[childFrom[i + 1]]), its sort
    // date and its schedule's dates.
    QList<qsizetype> m_first;
    QList<qsizetype> m_parent;
    QList<qsizetype> m_childFrom;
    QList<qsizetype> m_childRows;
    QList<qint64> m_sortDate;
    QList<Times> m_times;
};

} // namespace wenk

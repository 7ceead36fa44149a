#include "Todos/TodoItem.h"

#include <QMap>

#include <algorithm>
#include <limits>

namespace wenk {

namespace {

// A reminder, else a deadline; rows with neither sort first.
qint64 sortDate(const TodoItem &row)
{
    if (row.schedule.remind) return row.schedule.remind->toMSecsSinceEpoch();
    if (row.schedule.due) return row.schedule.due->toMSecsSinceEpoch();
    return std::numeric_limits<qint64>::min();
}

// The order of the upper-case identifier texts, without making them: the
// fields of a UUID are its hex digits in text order.
bool keyBefore(const QUuid &a, const QUuid &b)
{
    if (a.data1 != b.data1) return a.data1 < b.data1;
    if (a.data2 != b.data2) return a.data2 < b.data2;
    if (a.data3 != b.data3) return a.data3 < b.data3;
    return std::lexicographical_compare(std::begin(a.data4), std::end(a.data4), std::begin(b.data4),
                                        std::end(b.data4));
}

// The day boundaries of one call, worked out once: the time zone lookups
// behind a start of day cost more than everything else a section does.
struct Today {
    QDateTime start;    // the first moment of today
    QDateTime tomorrow; // the first moment of tomorrow
    QDateTime evening;  // today at 18:00

    Today(const QDateTime &now, const Calendar &calendar)
    {
        const QDate day = calendar.day(now);
        start = calendar.startOfDay(day);
        tomorrow = calendar.startOfDay(day.addDays(1));
        evening = calendar.moment(day, QTime(18, 0));
    }

    // A date's day is today or earlier exactly when the date comes before tomorrow.
    bool isForToday(const NoteTask &s) const
    {
        if (s.isToday || s.isEvening) return true;
        if (s.remind ? *s.remind < tomorrow : s.when && *s.when < tomorrow) return true;
        return s.due && *s.due <= start;
    }

    bool isEvening(const NoteTask &s) const
    {
        return s.isEvening || (s.remind && *s.remind >= evening && *s.remind < tomorrow);
    }

    // Whether the row has a day of its own (it is not for today and has a date).
    bool hasDay(const NoteTask &s) const { return !isForToday(s) && (s.remind || s.when || s.due); }
};

} // namespace

qsizetype TodoItem::openCount(const QList<TodoItem> &rows)
{
    return std::count_if(rows.begin(), rows.end(), [](const TodoItem &row) { return !row.task.done; });
}

bool TodoItem::scheduleOrder(const TodoItem &a, const TodoItem &b)
{
    const qint64 da = sortDate(a);
    const qint64 db = sortDate(b);
    if (da != db) return da < db;
    if (a.note.id == b.note.id) return a.task.line < b.task.line;
    return keyBefore(a.note.id, b.note.id);
}

bool TodoItem::isForToday(const QDateTime &now, const Calendar &calendar) const
{
    return Today(now, calendar).isForToday(schedule);
}

std::optional<QDateTime> TodoItem::day(const QDateTime &now, const Calendar &calendar) const
{
    if (isForToday(now, calendar)) return std::nullopt;
    if (auto start = schedule.startDay(calendar)) return start;
    if (schedule.due) return calendar.startOfDay(*schedule.due);
    return std::nullopt;
}

QList<TodoItem> TodoGroups::open() const
{
    QList<TodoItem> rows;
    for (const TodoItem &row : items)
        if (!row.isDone) rows.append(row);
    return rows;
}

QList<TodoItem> TodoGroups::forToday(const QDateTime &now, const Calendar &calendar) const
{
    QList<TodoItem> rows;
    for (qsizetype i : forTodayAt(now, calendar)) rows.append(items[i]);
    return rows;
}

QList<qsizetype> TodoGroups::forTodayAt(const QDateTime &now, const Calendar &calendar) const
{
    const Today today(now, calendar);
    QList<qsizetype> rows;
    for (qsizetype i = 0; i < items.size(); ++i)
        if (!items[i].isDone && today.isForToday(items[i].schedule)) rows.append(i);
    return rows;
}

QList<qsizetype> TodoGroups::sortedBySchedule(QList<qsizetype> rows) const
{
    std::stable_sort(rows.begin(), rows.end(),
                     [this](qsizetype a, qsizetype b) { return TodoItem::scheduleOrder(items[a], items[b]); });
    return rows;
}

QList<TodoItem> TodoGroups::today(const QDateTime &now, const Calendar &calendar) const
{
    const Today day(now, calendar);
    QList<qsizetype> rows = forTodayAt(now, calendar);
    rows.removeIf([&](qsizetype i) { return day.isEvening(items[i].schedule); });
    return nestedAt(sortedBySchedule(std::move(rows)));
}

QList<TodoItem> TodoGroups::evening(const QDateTime &now, const Calendar &calendar) const
{
    const Today day(now, calendar);
    QList<qsizetype> rows = forTodayAt(now, calendar);
    rows.removeIf([&](qsizetype i) { return !day.isEvening(items[i].schedule); });
    return nestedAt(sortedBySchedule(std::move(rows)));
}

QList<std::pair<QDateTime, QList<TodoItem>>> TodoGroups::upcoming(const QDateTime &now,
                                                                  const Calendar &calendar) const
{
    const Today today(now, calendar);
    QMap<qint64, std::pair<QDateTime, QList<qsizetype>>> days;
    // Many rows carry the same date; its day is looked up in the zone once.
    QHash<qint64, QDateTime> dayOf;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const TodoItem &row = items[i];
        if (row.isDone || !today.hasDay(row.schedule)) continue;
        const NoteTask &s = row.schedule;
        const QDateTime &date = s.remind ? *s.remind : s.when ? *s.when : *s.due;
        auto cached = dayOf.constFind(date.toMSecsSinceEpoch());
        if (cached == dayOf.cend()) cached = dayOf.insert(date.toMSecsSinceEpoch(), calendar.startOfDay(date));
        if (const std::optional<QDateTime> day = *cached) {
            auto &group = days[day->toMSecsSinceEpoch()];
            group.first = *day;
            group.second.append(i);
        }
    }
    QList<std::pair<QDateTime, QList<TodoItem>>> out;
    out.reserve(days.size());
    for (auto &[day, rows] : days) out.append({day, nestedAt(sortedBySchedule(std::move(rows)))});
    return out;
}

QList<TodoItem> TodoGroups::someday(const QDateTime &now, const Calendar &calendar) const
{
    const Today today(now, calendar);
    QList<qsizetype> rows;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const NoteTask &s = items[i].schedule;
        if (!items[i].isDone && s.isSomeday && !today.isForToday(s) && !today.hasDay(s)) rows.append(i);
    }
    return nestedAt(rows);
}

QList<std::pair<Note, QList<TodoItem>>> TodoGroups::byNote(const QDateTime &now, const Calendar &calendar) const
{
    const Today today(now, calendar);
    QList<std::pair<Note, QList<qsizetype>>> picked;
    QHash<QUuid, qsizetype> index;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const TodoItem &row = items[i];
        if (row.isDone || row.schedule.isSomeday || today.isForToday(row.schedule) || today.hasDay(row.schedule))
            continue;
        auto found = index.constFind(row.note.id);
        if (found == index.cend()) {
            found = index.insert(row.note.id, picked.size());
            picked.append({row.note, {}});
        }
        picked[*found].second.append(i);
    }
    QList<std::pair<Note, QList<TodoItem>>> groups;
    groups.reserve(picked.size());
    for (const auto &[note, rows] : picked) groups.append({note, nestedAt(rows)});
    std::stable_sort(groups.begin(), groups.end(),
                     [](const auto &a, const auto &b) { return a.first.modified > b.first.modified; });
    return groups;
}

QList<TodoItem> TodoGroups::completed() const
{
    QList<TodoItem> rows;
    for (const TodoItem &row : items) {
        if (!row.isDone || !row.task.done) continue;
        // Only the topmost ticked to-do of a finished block.
        if (row.task.parentLine) {
            const TodoItem *parent = this->row(row.note.id, *row.task.parentLine);
            if (parent && parent->isDone) continue;
        }
        rows.append(row);
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TodoItem &a, const TodoItem &b) { return a.note.modified > b.note.modified; });
    return rows;
}

} // namespace wenk

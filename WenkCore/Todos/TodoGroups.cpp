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

QList<TodoItem> sortedBySchedule(QList<TodoItem> rows)
{
    std::stable_sort(rows.begin(), rows.end(), TodoItem::scheduleOrder);
    return rows;
}

bool isEveningRow(const TodoItem &row, const QDateTime &now, const Calendar &calendar)
{
    if (row.schedule.isEvening) return true;
    const auto &remind = row.schedule.remind;
    return remind && calendar.isSameDay(*remind, now) && calendar.timeOfDay(*remind).hour() >= 18;
}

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
    return schedule.isDueNow(now, calendar);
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
    for (const TodoItem &row : items)
        if (!row.isDone && row.isForToday(now, calendar)) rows.append(row);
    return rows;
}

QList<TodoItem> TodoGroups::today(const QDateTime &now, const Calendar &calendar) const
{
    QList<TodoItem> rows = forToday(now, calendar);
    rows.removeIf([&](const TodoItem &row) { return isEveningRow(row, now, calendar); });
    return nested(sortedBySchedule(std::move(rows)));
}

QList<TodoItem> TodoGroups::evening(const QDateTime &now, const Calendar &calendar) const
{
    QList<TodoItem> rows = forToday(now, calendar);
    rows.removeIf([&](const TodoItem &row) { return !isEveningRow(row, now, calendar); });
    return nested(sortedBySchedule(std::move(rows)));
}

QList<std::pair<QDateTime, QList<TodoItem>>> TodoGroups::upcoming(const QDateTime &now,
                                                                  const Calendar &calendar) const
{
    QMap<qint64, std::pair<QDateTime, QList<TodoItem>>> days;
    for (const TodoItem &row : items) {
        if (row.isDone) continue;
        if (const auto day = row.day(now, calendar)) {
            auto &group = days[day->toMSecsSinceEpoch()];
            group.first = *day;
            group.second.append(row);
        }
    }
    QList<std::pair<QDateTime, QList<TodoItem>>> out;
    out.reserve(days.size());
    for (auto &[day, rows] : days) out.append({day, nested(sortedBySchedule(std::move(rows)))});
    return out;
}

QList<TodoItem> TodoGroups::someday(const QDateTime &now, const Calendar &calendar) const
{
    QList<TodoItem> rows;
    for (const TodoItem &row : items)
        if (!row.isDone && row.schedule.isSomeday && !row.isForToday(now, calendar) && !row.day(now, calendar))
            rows.append(row);
    return nested(rows);
}

QList<std::pair<Note, QList<TodoItem>>> TodoGroups::byNote(const QDateTime &now, const Calendar &calendar) const
{
    QList<std::pair<Note, QList<TodoItem>>> groups;
    QHash<QUuid, qsizetype> index;
    for (const TodoItem &row : items) {
        if (row.isDone || row.schedule.isSomeday || row.isForToday(now, calendar) || row.day(now, calendar))
            continue;
        auto found = index.constFind(row.note.id);
        if (found == index.cend()) {
            found = index.insert(row.note.id, groups.size());
            groups.append({row.note, {}});
        }
        groups[*found].second.append(row);
    }
    for (auto &group : groups) group.second = nested(group.second);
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

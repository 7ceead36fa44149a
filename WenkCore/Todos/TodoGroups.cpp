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

// An order key for QDateTime comparisons: invalid times come first.
qint64 timeKey(const QDateTime &time)
{
    return time.isValid() ? time.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

qint64 timeKey(const std::optional<QDateTime> &time)
{
    return time ? timeKey(*time) : 0;
}

// The milliseconds sortDate reads, from the order key when that holds them.
qint64 rawTime(const QDateTime &time, qint64 key)
{
    return key != std::numeric_limits<qint64>::min() ? key : time.toMSecsSinceEpoch();
}

// Order keys of many times of which few differ. A local time's conversion
// asks the C library, which reads the zone file each time; equal times
// (compared without converting, as they share a zone and offset) are
// converted once.
class TimeKeys {
public:
    qint64 of(const std::optional<QDateTime> &time)
    {
        if (!time) return 0;
        if (!time->isValid()) return timeKey(*time);
        const qint64 local = time->date().toJulianDay() * 86'400'000 + time->time().msecsSinceStartOfDay();
        const auto known = m_known.constFind(local);
        if (known != m_known.cend() && known->first == *time) return known->second;
        const qint64 key = timeKey(*time);
        if (known == m_known.cend()) m_known.insert(local, {*time, key});
        return key;
    }

private:
    QHash<qint64, std::pair<QDateTime, qint64>> m_known; // by local time
};

// Line before line within a note, else the notes' identifier texts.
bool keyLineBefore(const TodoItem &a, const TodoItem &b)
{
    if (a.note.id == b.note.id) return a.task.line < b.task.line;
    return keyBefore(a.note.id, b.note.id);
}

// The day boundaries of one call, worked out once: the time zone lookups
// behind a start of day cost more than everything else a section does. Rows
// compare by order keys, worked out once by collect.
struct Today {
    using Times = TodoGroups::Times;
    qint64 start;    // the first moment of today
    qint64 tomorrow; // the first moment of tomorrow
    qint64 evening;  // today at 18:00

    Today(const QDateTime &now, const Calendar &calendar)
    {
        const QDate day = calendar.day(now);
        start = timeKey(calendar.startOfDay(day));
        tomorrow = timeKey(calendar.startOfDay(day.addDays(1)));
        evening = timeKey(calendar.moment(day, QTime(18, 0)));
    }

    static Times timesOf(const NoteTask &s) { return {timeKey(s.when), timeKey(s.remind), timeKey(s.due)}; }

    // A date's day is today or earlier exactly when the date comes before tomorrow.
    bool isForToday(const NoteTask &s, const Times &t) const
    {
        if (s.isToday || s.isEvening) return true;
        if (s.remind ? t.remind < tomorrow : s.when && t.when < tomorrow) return true;
        return s.due && t.due <= start;
    }

    bool isEvening(const NoteTask &s, const Times &t) const
    {
        return s.isEvening || (s.remind && t.remind >= evening && t.remind < tomorrow);
    }

    // Whether the row has a day of its own (it is not for today and has a date).
    bool hasDay(const NoteTask &s, const Times &t) const
    {
        return !isForToday(s, t) && (s.remind || s.when || s.due);
    }
};

} // namespace

void TodoGroups::index(bool lookups)
{
    const qsizetype n = items.size();
    m_sortDate.resize(n);
    m_times.resize(n);
    TimeKeys keys;
    for (qsizetype i = 0; i < n; ++i) {
        const NoteTask &s = items[i].schedule;
        m_times[i] = {keys.of(s.when), keys.of(s.remind), keys.of(s.due)};
        // sortDate, from the conversions just made.
        m_sortDate[i] = s.remind ? rawTime(*s.remind, m_times[i].remind)
                      : s.due    ? rawTime(*s.due, m_times[i].due)
                                 : std::numeric_limits<qint64>::min();
    }
    if (!lookups) return;

    m_first.resize(n);
    m_parent.resize(n);
    m_childFrom.resize(n + 1);
    m_childRows.clear();
    m_childRows.reserve(n);
    const QHash<int, qsizetype> noRows;
    const QHash<int, QList<int>> noChildren;
    // Rows of a note lie together: its lookups are found once per note.
    const QHash<int, qsizetype> *lines = &noRows;
    const QHash<int, QList<int>> *kids = &noChildren;
    for (qsizetype i = 0; i < n; ++i) {
        const TodoItem &row = items[i];
        if (i == 0 || row.note.id != items[i - 1].note.id) {
            const auto l = byLine.constFind(row.note.id);
            lines = l == byLine.cend() ? &noRows : &*l;
            const auto k = children.constFind(row.note.id);
            kids = k == children.cend() ? &noChildren : &*k;
        }
        m_first[i] = lines->value(row.task.line, i);
        m_parent[i] = row.task.parentLine ? lines->value(*row.task.parentLine, -1) : -1;
        m_childFrom[i] = m_childRows.size();
        if (const auto k = kids->constFind(row.task.line); k != kids->cend()) {
            for (int line : *k)
                if (const auto c = lines->constFind(line); c != lines->cend()) m_childRows.append(*c);
        }
    }
    m_childFrom[n] = m_childRows.size();
}

qsizetype TodoItem::openCount(const QList<TodoItem> &rows)
{
    return std::count_if(rows.begin(), rows.end(), [](const TodoItem &row) { return !row.task.done; });
}

bool TodoItem::scheduleOrder(const TodoItem &a, const TodoItem &b)
{
    const qint64 da = sortDate(a);
    const qint64 db = sortDate(b);
    if (da != db) return da < db;
    return keyLineBefore(a, b);
}

bool TodoItem::isForToday(const QDateTime &now, const Calendar &calendar) const
{
    return Today(now, calendar).isForToday(schedule, Today::timesOf(schedule));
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
        if (!items[i].isDone && today.isForToday(items[i].schedule, m_times[i])) rows.append(i);
    return rows;
}

QList<qsizetype> TodoGroups::sortedBySchedule(QList<qsizetype> rows) const
{
    std::stable_sort(rows.begin(), rows.end(),
                     [this](qsizetype a, qsizetype b) {
                         if (m_sortDate[a] != m_sortDate[b]) return m_sortDate[a] < m_sortDate[b];
                         return keyLineBefore(items[a], items[b]);
                     });
    return rows;
}

TodoGroups::Placement TodoGroups::todayAt(const QDateTime &now, const Calendar &calendar) const
{
    const Today day(now, calendar);
    QList<qsizetype> rows = forTodayAt(now, calendar);
    rows.removeIf([&](qsizetype i) { return day.isEvening(items[i].schedule, m_times[i]); });
    return nestedAt(sortedBySchedule(std::move(rows)));
}

QList<TodoItem> TodoGroups::today(const QDateTime &now, const Calendar &calendar) const
{
    return itemsOf(todayAt(now, calendar));
}

TodoGroups::Placement TodoGroups::eveningAt(const QDateTime &now, const Calendar &calendar) const
{
    const Today day(now, calendar);
    QList<qsizetype> rows = forTodayAt(now, calendar);
    rows.removeIf([&](qsizetype i) { return !day.isEvening(items[i].schedule, m_times[i]); });
    return nestedAt(sortedBySchedule(std::move(rows)));
}

QList<TodoItem> TodoGroups::evening(const QDateTime &now, const Calendar &calendar) const
{
    return itemsOf(eveningAt(now, calendar));
}

QList<std::pair<QDateTime, QList<TodoItem>>> TodoGroups::upcoming(const QDateTime &now,
                                                                  const Calendar &calendar) const
{
    QList<std::pair<QDateTime, QList<TodoItem>>> out;
    for (const auto &[day, placement] : upcomingAt(now, calendar)) out.append({day, itemsOf(placement)});
    return out;
}

QList<std::pair<QDateTime, TodoGroups::Placement>> TodoGroups::upcomingAt(const QDateTime &now,
                                                                          const Calendar &calendar) const
{
    const Today today(now, calendar);
    QMap<qint64, std::pair<QDateTime, QList<qsizetype>>> days;
    // Many rows carry the same date; its day and group are looked up once.
    QHash<qint64, std::pair<QDateTime, std::pair<QDateTime, QList<qsizetype>> *>> dayOf;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const TodoItem &row = items[i];
        if (row.isDone || !today.hasDay(row.schedule, m_times[i])) continue;
        const NoteTask &s = row.schedule;
        const qint64 key = s.remind ? m_times[i].remind : s.when ? m_times[i].when : m_times[i].due;
        auto cached = dayOf.find(key);
        if (cached == dayOf.end()) {
            const QDateTime day = calendar.startOfDay(s.remind ? *s.remind : s.when ? *s.when : *s.due);
            cached = dayOf.insert(key, {day, &days[day.toMSecsSinceEpoch()]});
        }
        auto &[day, group] = *cached;
        group->first = day;
        group->second.append(i);
    }
    QList<std::pair<QDateTime, Placement>> out;
    out.reserve(days.size());
    QList<qsizetype> listed(items.size(), -1);
    for (auto &[day, rows] : days) out.append({day, nestedAt(sortedBySchedule(std::move(rows)), listed, out.size())});
    return out;
}

QList<TodoItem> TodoGroups::someday(const QDateTime &now, const Calendar &calendar) const
{
    return itemsOf(somedayAt(now, calendar));
}

TodoGroups::Placement TodoGroups::somedayAt(const QDateTime &now, const Calendar &calendar) const
{
    const Today today(now, calendar);
    QList<qsizetype> rows;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const NoteTask &s = items[i].schedule;
        if (!items[i].isDone && s.isSomeday && !today.isForToday(s, m_times[i]) && !today.hasDay(s, m_times[i])) rows.append(i);
    }
    return nestedAt(rows);
}

QList<std::pair<Note, QList<TodoItem>>> TodoGroups::byNote(const QDateTime &now, const Calendar &calendar) const
{
    QList<std::pair<Note, QList<TodoItem>>> out;
    for (const auto &[note, placement] : byNoteAt(now, calendar)) out.append({note, itemsOf(placement)});
    return out;
}

QList<std::pair<Note, TodoGroups::Placement>> TodoGroups::byNoteAt(const QDateTime &now, const Calendar &calendar) const
{
    const Today today(now, calendar);
    QList<std::pair<Note, QList<qsizetype>>> picked;
    QHash<QUuid, qsizetype> index;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const TodoItem &row = items[i];
        if (row.isDone || row.schedule.isSomeday || today.isForToday(row.schedule, m_times[i]) || today.hasDay(row.schedule, m_times[i]))
            continue;
        auto found = index.constFind(row.note.id);
        if (found == index.cend()) {
            found = index.insert(row.note.id, picked.size());
            picked.append({row.note, {}});
        }
        picked[*found].second.append(i);
    }
    // Latest modified first, ordered before the rows are copied.
    std::stable_sort(picked.begin(), picked.end(), [this](const auto &a, const auto &b) {
        return items[a.second.first()].note.modified > items[b.second.first()].note.modified;
    });
    QList<std::pair<Note, Placement>> groups;
    groups.reserve(picked.size());
    QList<qsizetype> listed(items.size(), -1);
    for (auto &[note, rows] : picked) groups.append({std::move(note), nestedAt(rows, listed, groups.size())});
    return groups;
}

QList<TodoItem> TodoGroups::completed() const
{
    return itemsOf(completedAt());
}

TodoGroups::Placement TodoGroups::completedAt() const
{
    QList<qsizetype> picked;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const TodoItem &row = items[i];
        if (!row.isDone || !row.task.done) continue;
        // Only the topmost ticked to-do of a finished block.
        if (m_parent[i] >= 0 && items[m_parent[i]].isDone) continue;
        picked.append(i);
    }
    std::stable_sort(picked.begin(), picked.end(),
                     [this](qsizetype a, qsizetype b) { return items[a].note.modified > items[b].note.modified; });
    Placement rows;
    rows.reserve(picked.size());
    for (qsizetype i : picked) rows.append({i, 0});
    return rows;
}

} // namespace wenk

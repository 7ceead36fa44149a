#include "Platform/Calendar.h"

#include <limits>

namespace wenk {

namespace {

constexpr qint64 msPerDay = 86'400'000;

QTimeZone usable(const QTimeZone &zone)
{
    return zone.isValid() ? zone : QTimeZone::utc();
}

// The system zone, made again only when its name changes: naming it is cheap,
// but making a zone from the name costs more than reading a note's to-dos, and
// deriving a folder asks for it once per note with a dated to-do.
QTimeZone systemZone()
{
    thread_local QByteArray lastName;
    thread_local QTimeZone lastZone;
    const QByteArray name = QTimeZone::systemTimeZoneId();
    if (name.isEmpty() || name != lastName) {
        lastZone = usable(QTimeZone::systemTimeZone());
        lastName = name;
    }
    return lastZone;
}

} // namespace

Calendar::Calendar() : m_zone(systemZone()) {}

Calendar::Calendar(const QTimeZone &zone) : m_zone(usable(zone)) {}

QDate Calendar::day(const QDateTime &at) const
{
    return at.isValid() ? at.toTimeZone(m_zone).date() : QDate();
}

QTime Calendar::timeOfDay(const QDateTime &at) const
{
    return at.isValid() ? at.toTimeZone(m_zone).time() : QTime();
}

QDateTime Calendar::moment(QDate localDay, QTime time) const
{
    if (!localDay.isValid() || !time.isValid()) return {};
    const QDateTime wall(localDay, time, Qt::UTC);
    if (!wall.isValid()) return {};
    const qint64 local = wall.toMSecsSinceEpoch();
    const auto offsetAt = [this](qint64 instant) {
        return qint64(m_zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(instant, Qt::UTC)));
    };
    // The offsets in force a day before and a day after: at most one change
    // lies between them, so the local time maps to zero, one or two instants.
    const qint64 before = offsetAt(local - msPerDay);
    const qint64 after = offsetAt(local + msPerDay);
    // The same offset on both sides: no change between, one instant.
    if (before == after) return QDateTime::fromMSecsSinceEpoch(local - before * 1000, m_zone);
    qint64 best = std::numeric_limits<qint64>::max();
    for (qint64 offset : {before, after}) {
        const qint64 instant = local - offset * 1000;
        if (offsetAt(instant) == offset) best = std::min(best, instant); // the first of repeated times
    }
    // In a gap, read the time with the offset before the change: it lands
    // after the gap, moved forward by the gap's width.
    if (best == std::numeric_limits<qint64>::max()) best = local - before * 1000;
    return QDateTime::fromMSecsSinceEpoch(best, m_zone);
}

QDateTime Calendar::atDay(QDate newDay, const QDateTime &at) const
{
    return moment(newDay, timeOfDay(at));
}

QDateTime Calendar::addingDays(qint64 days, const QDateTime &at) const
{
    const QDate start = day(at);
    if (!start.isValid()) return {};
    return atDay(start.addDays(days), at);
}

QDateTime Calendar::addingMonths(qint64 months, const QDateTime &at) const
{
    const QDate start = day(at);
    if (!start.isValid() || months < std::numeric_limits<int>::min() || months > std::numeric_limits<int>::max())
        return {};
    return atDay(start.addMonths(int(months)), at);
}

QDateTime Calendar::addingYears(qint64 years, const QDateTime &at) const
{
    const QDate start = day(at);
    if (!start.isValid() || years < std::numeric_limits<int>::min() || years > std::numeric_limits<int>::max())
        return {};
    return atDay(start.addYears(int(years)), at);
}

qint64 Calendar::daysBetween(const QDateTime &from, const QDateTime &to) const
{
    const QDate a = day(from), b = day(to);
    return a.isValid() && b.isValid() ? a.daysTo(b) : 0;
}

} // namespace wenk

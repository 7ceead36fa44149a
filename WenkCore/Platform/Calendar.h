#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

// The user's calendar: Gregorian days in one time zone, with the day and date
// arithmetic that schedules and repeat rules need. Every result is a moment
// (QDateTime) expressed in the calendar's zone; moments compare as instants.
//
// Turning a local day and time into a moment is done here, not by QDateTime,
// so that daylight-saving changes behave the same everywhere: a local time
// that occurs twice (the autumn change) is its first occurrence, and a local
// time that does not exist (the spring gap) is moved forward by the gap, so
// 02:30 on a day that jumps from 02:00 to 03:00 becomes 03:30.
namespace wenk {

class Calendar {
public:
    // The user's current calendar: the system time zone at the moment of the call.
    Calendar();
    explicit Calendar(const QTimeZone &zone);
    static Calendar current() { return Calendar(); }

    const QTimeZone &timeZone() const { return m_zone; }

    // The local day and time of day of a moment.
    QDate day(const QDateTime &at) const;
    QTime timeOfDay(const QDateTime &at) const;

    // The moment of a local day and time (see above for the daylight-saving
    // changes); invalid for an invalid day or time.
    QDateTime moment(QDate localDay, QTime time = QTime(0, 0)) const;

    // The first moment of the day.
    QDateTime startOfDay(QDate localDay) const { return moment(localDay); }
    QDateTime startOfDay(const QDateTime &at) const { return startOfDay(day(at)); }
    bool isSameDay(const QDateTime &a, const QDateTime &b) const { return day(a) == day(b); }

    // Weekday numbers count 1 = Sunday, 2 = Monday, ..., 7 = Saturday.
    static int weekday(QDate localDay) { return localDay.dayOfWeek() % 7 + 1; }
    int weekday(const QDateTime &at) const { return weekday(day(at)); }

    // Date adding that keeps the local time of day. A month or year that lacks
    // the day of the month takes its last day (January 31 plus one month is
    // February 28 or 29). Invalid when the result is out of range.
    QDateTime addingDays(qint64 days, const QDateTime &at) const;
    QDateTime addingMonths(qint64 months, const QDateTime &at) const;
    QDateTime addingYears(qint64 years, const QDateTime &at) const;

    // The number of local days from the day of `from` to the day of `to`.
    qint64 daysBetween(const QDateTime &from, const QDateTime &to) const;

private:
    QDateTime atDay(QDate newDay, const QDateTime &at) const;
    QTimeZone m_zone;
};

} // namespace wenk

#pragma once

// Fixed moments in the time zone the model tests run in (CTest sets
// TZ=Europe/Berlin), and readable failure messages for texts, dates, rules
// and to-dos.

#include "support/TestSupport.h"
#include "Platform/Calendar.h"
#include "Model/NoteTask.h"
#include "Model/Recurrence.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>

namespace wenk::test {

inline const Calendar &berlin()
{
    static const Calendar calendar(QTimeZone("Europe/Berlin"));
    return calendar;
}

// A local time in Berlin.
inline QDateTime at(int year, int month, int day, int hour = 0, int minute = 0)
{
    return berlin().moment(QDate(year, month, day), QTime(hour, minute));
}

// A moment given by its UTC time.
inline QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC);
}

} // namespace wenk::test

namespace wenk {

inline void PrintTo(const Recurrence &r, std::ostream *os)
{
    QList<int> days(r.weekdays.begin(), r.weekdays.end());
    std::sort(days.begin(), days.end());
    *os << r.interval << ' ' << Recurrence::unitText(r.unit).toStdString() << " on [";
    for (int d : days) *os << ' ' << d;
    *os << " ]";
}

inline void PrintTo(const NoteTask &t, std::ostream *os)
{
    const auto date = [](const std::optional<QDateTime> &d) {
        return d ? d->toString(Qt::ISODate).toStdString() : std::string("-");
    };
    *os << "{line " << t.line << " key \"" << t.key.toStdString() << "\" text \"" << t.text.toStdString()
        << "\" done " << t.done << " indent " << t.indent << " today " << t.isToday << " evening " << t.isEvening
        << " someday " << t.isSomeday << " when " << date(t.when) << " remind " << date(t.remind) << " due "
        << date(t.due) << " every " << (t.recurrence ? t.recurrence->text().toStdString() : std::string("-"))
        << " parent " << (t.parentLine ? std::to_string(*t.parentLine) : std::string("-")) << " depth " << t.depth
        << '}';
}

} // namespace wenk


inline void PrintTo(const QDateTime &d, std::ostream *os)
{
    *os << d.toString(Qt::ISODateWithMs).toStdString();
}


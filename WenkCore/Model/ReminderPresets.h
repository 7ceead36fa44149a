#pragma once

#include "Platform/Calendar.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

// Reminder times offered by menus and typed phrases. Stateless: every function
// works from the moment and calendar it is given.
namespace wenk::ReminderPresets {

// About three hours ahead on a full hour: now plus three hours, moved forward
// to the next full hour unless its minute is already 0. The seconds of `now`
// are kept (14:23:17 gives 18:00:17); markers keep minutes only.
QDateTime laterToday(const QDateTime &now = QDateTime::currentDateTime(),
                     const Calendar &calendar = Calendar::current());

// The day `daysAhead` after today at hour:00:00. An hour that the day skips
// gives the first time after the gap; one that occurs twice, the first.
QDateTime atHour(int hour, int daysAhead, const QDateTime &now = QDateTime::currentDateTime(),
                 const Calendar &calendar = Calendar::current());
// Tomorrow at 09:00.
QDateTime tomorrowMorning(const QDateTime &now = QDateTime::currentDateTime(),
                          const Calendar &calendar = Calendar::current());
// Today at 18:00, which may have passed.
QDateTime thisEvening(const QDateTime &now = QDateTime::currentDateTime(),
                      const Calendar &calendar = Calendar::current());
// The first Monday after today at 09:00: never today, so on a Monday at 08:00
// it is the Monday a week later ("next week" is never the week the user is in).
QDateTime nextWeek(const QDateTime &now = QDateTime::currentDateTime(),
                   const Calendar &calendar = Calendar::current());

// The abbreviated weekday, day and abbreviated month of a moment in the
// locale's order, without year or time ("Wed 17 Dec", "Wed, Dec 17").
QString shortDayText(const QDateTime &date, const Calendar &calendar = Calendar::current(),
                     const QLocale &locale = QLocale());
// The short text of a reminder time: "Today 09:00", "Tomorrow 09:00",
// "Yesterday 09:00", else the short day text and the time, in the locale's
// short time format.
QString relativeDayText(const QDateTime &date, const QDateTime &now = QDateTime::currentDateTime(),
                        const Calendar &calendar = Calendar::current(), const QLocale &locale = QLocale());

} // namespace wenk::ReminderPresets

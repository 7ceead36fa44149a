#include "Model/ReminderPresets.h"

using namespace Qt::StringLiterals;

namespace wenk::ReminderPresets {

QDateTime laterToday(const QDateTime &now, const Calendar &calendar)
{
    // Added as elapsed time, so a daylight-saving change in between still
    // leaves three real hours; the minute is read on the local clock.
    const QDateTime t = now.addSecs(3 * 3600);
    const int minute = calendar.timeOfDay(t).minute();
    return t.addSecs(qint64((60 - minute) % 60) * 60);
}

QDateTime atHour(int hour, int daysAhead, const QDateTime &now, const Calendar &calendar)
{
    return calendar.moment(calendar.day(now).addDays(daysAhead), QTime(hour, 0));
}

QDateTime tomorrowMorning(const QDateTime &now, const Calendar &calendar)
{
    return atHour(9, 1, now, calendar);
}

QDateTime thisEvening(const QDateTime &now, const Calendar &calendar)
{
    return atHour(18, 0, now, calendar);
}

QDateTime nextWeek(const QDateTime &now, const Calendar &calendar)
{
    // Monday is 2 in the calendar's count; a Monday itself waits a whole week.
    const int weekday = calendar.weekday(now);
    const int ahead = (2 - weekday + 7) % 7;
    return atHour(9, ahead == 0 ? 7 : ahead, now, calendar);
}

QString shortDayText(const QDateTime &date, const Calendar &calendar, const QLocale &locale)
{
    // The locale's own order of day and month, read from its short date format.
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    const qsizetype d = format.indexOf(u'd');
    const qsizetype m = format.indexOf(u'M');
    const bool monthFirst = m >= 0 && (d < 0 || m < d);
    return locale.toString(calendar.day(date), monthFirst ? u"ddd, MMM d"_s : u"ddd d MMM"_s);
}

QString relativeDayText(const QDateTime &date, const QDateTime &now, const Calendar &calendar, const QLocale &locale)
{
    // Hours and minutes only: some locales' short form (C among them) shows seconds.
    QString format = locale.timeFormat(QLocale::ShortFormat);
    format.remove(u":ss"_s).remove(u".ss"_s);
    const QString time = locale.toString(calendar.timeOfDay(date), format);
    switch (calendar.daysBetween(now, date)) {
    case 0: return u"Today "_s + time;
    case 1: return u"Tomorrow "_s + time;
    case -1: return u"Yesterday "_s + time;
    default: return shortDayText(date, calendar, locale) + u' ' + time;
    }
}

} // namespace wenk::ReminderPresets

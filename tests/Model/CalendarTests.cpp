#include "TaskTestSupport.h"

#include "Platform/Calendar.h"

#include <gtest/gtest.h>

using namespace wenk;
using namespace wenk::test;

TEST(Calendar, CurrentIsTheSystemZoneAtTheMomentOfTheCall)
{
    // The tests pass the Berlin calendar explicitly; the current one follows TZ.
    const QByteArray saved = qgetenv("TZ");
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "Asia/Tokyo");
    EXPECT_EQ(Calendar::current().timeZone().id(), QByteArray("Asia/Tokyo"));
    EXPECT_EQ(Calendar().startOfDay(QDate(2026, 3, 29)), utc(2026, 3, 28, 15, 0));
    qputenv("TZ", "Europe/Berlin");
    EXPECT_EQ(Calendar::current().timeZone().id(), QByteArray("Europe/Berlin"));
    EXPECT_EQ(Calendar().startOfDay(QDate(2026, 3, 29)), utc(2026, 3, 28, 23, 0));
    if (hadTz) qputenv("TZ", saved);
    else qunsetenv("TZ");
}

TEST(Calendar, LocalTimesAcrossDaylightSavingChanges)
{
    const Calendar &cal = berlin();
    // Spring: 02:00 jumps to 03:00. A time in the gap moves forward by the gap.
    EXPECT_EQ(cal.moment(QDate(2026, 3, 29), QTime(2, 30)), utc(2026, 3, 29, 1, 30));
    EXPECT_EQ(cal.timeOfDay(cal.moment(QDate(2026, 3, 29), QTime(2, 30))), QTime(3, 30));
    EXPECT_EQ(cal.moment(QDate(2026, 3, 29), QTime(1, 59)), utc(2026, 3, 29, 0, 59));
    EXPECT_EQ(cal.moment(QDate(2026, 3, 29), QTime(3, 0)), utc(2026, 3, 29, 1, 0));
    // Autumn: 03:00 goes back to 02:00. A repeated time is its first occurrence.
    EXPECT_EQ(cal.moment(QDate(2026, 10, 25), QTime(2, 30)), utc(2026, 10, 25, 0, 30));
    EXPECT_EQ(cal.moment(QDate(2026, 10, 25), QTime(3, 0)), utc(2026, 10, 25, 2, 0));
    // Both directions agree away from the changes.
    EXPECT_EQ(cal.moment(QDate(2026, 7, 1), QTime(12, 0)), utc(2026, 7, 1, 10, 0));
    EXPECT_EQ(cal.moment(QDate(2026, 1, 1), QTime(12, 0)), utc(2026, 1, 1, 11, 0));
    EXPECT_FALSE(cal.moment(QDate(), QTime(1, 0)).isValid());
}

TEST(Calendar, DaysOnTheChangeDaysLast23And25Hours)
{
    const Calendar &cal = berlin();
    const QDateTime spring = cal.startOfDay(QDate(2026, 3, 29));
    EXPECT_EQ(spring, utc(2026, 3, 28, 23, 0));
    EXPECT_EQ(spring.secsTo(cal.startOfDay(QDate(2026, 3, 30))), 23 * 3600);
    const QDateTime autumn = cal.startOfDay(QDate(2026, 10, 25));
    EXPECT_EQ(autumn, utc(2026, 10, 24, 22, 0));
    EXPECT_EQ(autumn.secsTo(cal.startOfDay(QDate(2026, 10, 26))), 25 * 3600);
    // The start of the day of a moment late on the change day.
    EXPECT_EQ(cal.startOfDay(at(2026, 10, 25, 23, 30)), autumn);
    EXPECT_EQ(cal.startOfDay(utc(2026, 3, 28, 23, 30)), spring);
    EXPECT_TRUE(cal.isSameDay(at(2026, 3, 29, 0, 0), at(2026, 3, 29, 23, 59)));
    EXPECT_FALSE(cal.isSameDay(at(2026, 3, 29, 23, 59), at(2026, 3, 30, 0, 0)));
}

TEST(Calendar, AddingKeepsTheTimeOfDay)
{
    const Calendar &cal = berlin();
    struct Case {
        QDateTime from;
        QDateTime expected;
        qint64 hours; // the real time between them
    };
    const Case days[] = {
        {at(2026, 3, 28, 9, 0), at(2026, 3, 29, 9, 0), 23},
        {at(2026, 10, 24, 9, 0), at(2026, 10, 25, 9, 0), 25},
        {at(2026, 3, 29, 0, 0), at(2026, 3, 30, 0, 0), 23},
        {at(2026, 10, 25, 0, 0), at(2026, 10, 26, 0, 0), 25},
    };
    for (const Case &c : days) {
        const QDateTime got = cal.addingDays(1, c.from);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(c.from.secsTo(got), c.hours * 3600);
    }
    // A time that lands in the spring gap moves forward by the gap.
    EXPECT_EQ(cal.addingDays(1, at(2026, 3, 28, 2, 30)), utc(2026, 3, 29, 1, 30));
    // Back over a change.
    EXPECT_EQ(cal.addingDays(-1, at(2026, 10, 26, 9, 0)), at(2026, 10, 25, 9, 0));
    // Months and years take the last day of a shorter month.
    EXPECT_EQ(cal.addingMonths(1, at(2026, 1, 31, 8, 15)), at(2026, 2, 28, 8, 15));
    EXPECT_EQ(cal.addingMonths(1, at(2028, 1, 31, 8, 15)), at(2028, 2, 29, 8, 15));
    EXPECT_EQ(cal.addingMonths(1, at(2026, 2, 28, 8, 15)), at(2026, 3, 28, 8, 15));
    EXPECT_EQ(cal.addingMonths(7, at(2026, 3, 29, 9, 0)), at(2026, 10, 29, 9, 0));
    EXPECT_EQ(cal.addingYears(1, at(2028, 2, 29)), at(2029, 2, 28));
    EXPECT_FALSE(cal.addingMonths(qint64(1) << 40, at(2026, 1, 1)).isValid());
}

TEST(Calendar, WeekdaysAndDayDifferences)
{
    const Calendar &cal = berlin();
    EXPECT_EQ(Calendar::weekday(QDate(2026, 3, 1)), 1); // Sunday
    EXPECT_EQ(Calendar::weekday(QDate(2026, 3, 2)), 2); // Monday
    EXPECT_EQ(Calendar::weekday(QDate(2026, 3, 6)), 6); // Friday
    EXPECT_EQ(Calendar::weekday(QDate(2026, 3, 7)), 7); // Saturday
    // 23:30 UTC on a Saturday is already Sunday in Berlin.
    EXPECT_EQ(cal.weekday(utc(2026, 3, 28, 23, 30)), 1);
    EXPECT_EQ(cal.daysBetween(at(2026, 3, 28, 23, 0), at(2026, 3, 30, 0, 30)), 2);
    EXPECT_EQ(cal.daysBetween(at(2026, 10, 25, 0, 0), at(2026, 10, 26, 0, 0)), 1);
    EXPECT_EQ(cal.daysBetween(at(2026, 10, 26), at(2026, 10, 24)), -2);
}

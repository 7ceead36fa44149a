#include "Model/TaskTestSupport.h"

#include "Model/ReminderPresets.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace wenk;
using namespace wenk::test;

namespace {

// A local time in Berlin, to the second.
QDateTime atSecond(int year, int month, int day, int hour, int minute, int second)
{
    return at(year, month, day, hour, minute).addSecs(second);
}

} // namespace

TEST(ReminderPresets, LaterTodayIsTheNextFullHourThreeHoursAhead)
{
    struct Case {
        QDateTime now;
        QDateTime expected;
    };
    const Case cases[] = {
        // The seconds of the moment are kept.
        {atSecond(2026, 6, 10, 14, 23, 17), atSecond(2026, 6, 10, 18, 0, 17)},
        {atSecond(2026, 6, 10, 14, 0, 5), atSecond(2026, 6, 10, 17, 0, 5)},
        {at(2026, 6, 10, 14, 0), at(2026, 6, 10, 17, 0)},
        {at(2026, 6, 10, 10, 20), at(2026, 6, 10, 14, 0)},
        {atSecond(2026, 6, 10, 14, 59, 59), atSecond(2026, 6, 10, 18, 0, 59)},
        // Late in the day it is tomorrow.
        {at(2026, 6, 10, 21, 40), at(2026, 6, 11, 1, 0)},
        {at(2026, 6, 10, 22, 30), at(2026, 6, 11, 2, 0)},
        {at(2026, 12, 31, 23, 10), at(2027, 1, 1, 3, 0)},
        // Three real hours across the changes, then the full hour on the clock:
        // 00:30 CET + 3 h is 04:30 CEST; 00:30 CEST + 3 h is the second 02:30.
        {at(2026, 3, 29, 0, 30), at(2026, 3, 29, 5, 0)},
        {at(2026, 10, 25, 0, 30), utc(2026, 10, 25, 2, 0)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReminderPresets::laterToday(c.now, berlin()), c.expected)
            << c.now.toString(Qt::ISODate).toStdString() << " gave "
            << ReminderPresets::laterToday(c.now, berlin()).toString(Qt::ISODate).toStdString();
}

TEST(ReminderPresets, FixedHoursKeepTheWallClockAcrossChanges)
{
    // The spring change skips 02:00 to 03:00 in Berlin; the autumn one repeats 02:00.
    EXPECT_EQ(ReminderPresets::atHour(9, 1, at(2026, 3, 28, 23, 30), berlin()), at(2026, 3, 29, 9, 0));
    EXPECT_EQ(ReminderPresets::atHour(2, 1, at(2026, 3, 28, 12, 0), berlin()), at(2026, 3, 29, 3, 0));
    EXPECT_EQ(ReminderPresets::atHour(2, 0, at(2026, 10, 25, 12, 0), berlin()), utc(2026, 10, 25, 0, 0));
    EXPECT_EQ(ReminderPresets::tomorrowMorning(at(2026, 12, 31, 23, 0), berlin()), at(2027, 1, 1, 9, 0));
    // This evening may have passed.
    EXPECT_EQ(ReminderPresets::thisEvening(at(2026, 6, 10, 19, 0), berlin()), at(2026, 6, 10, 18, 0));
}

TEST(ReminderPresets, RelativeDayText)
{
    const QDateTime now = at(2026, 12, 15, 10, 0); // a Tuesday
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale uk(QLocale::English, QLocale::UnitedKingdom);
    const auto text = [&](const QDateTime &d, const QLocale &locale) {
        return ReminderPresets::relativeDayText(d, now, berlin(), locale);
    };
    EXPECT_TRUE(text(at(2026, 12, 15, 21, 0), us).startsWith(u"Today 9:00"_s));
    EXPECT_TRUE(text(at(2026, 12, 16, 9, 0), uk).startsWith(u"Tomorrow 09:00"_s));
    EXPECT_TRUE(text(at(2026, 12, 14, 23, 59), uk).startsWith(u"Yesterday 23:59"_s));
    EXPECT_EQ(text(at(2026, 12, 17, 9, 0), uk), u"Thu 17 Dec 09:00"_s);
    EXPECT_TRUE(text(at(2026, 12, 17, 9, 0), us).startsWith(u"Thu, Dec 17 9:00"_s));
}

TEST(ReminderPresets, RelativeDayTextShowsNoSeconds)
{
    const QDateTime now = at(2026, 12, 15, 10, 0);
    EXPECT_EQ(ReminderPresets::relativeDayText(at(2026, 12, 15, 9, 5), now, berlin(), QLocale::c()),
              u"Today 09:05"_s);
}

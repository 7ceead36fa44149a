#include "Model/TaskTestSupport.h"

#include "Reminders/ReminderPresets.h"

#include <gtest/gtest.h>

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

/*
 * Checks how text typed for a to-do becomes text with markers such as @when, @remind and @every.
 * The current moment and the Berlin calendar are passed in, so the results do not depend on the
 * machine's clock or zone. The tests go from cutting out an "every" phrase to whole to-dos,
 * repeating ones, daylight-saving days and reminders. To-dos are compared as text through
 * expectEntries(), while reminders have their own table because they also return a date.
 */
#include "TaskTestSupport.h"

#include "Model/SchedulePhrase.h"

#include <gtest/gtest.h>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// Monday 2026-03-23, 10:20:37 in Berlin; daylight saving starts on Sunday the 29th.
QDateTime monday()
{
    // The odd seconds show whether a result keeps them: a reminder counted from now ends in :37,
    // one at a typed time or at 09:00 in :00.
    return at(2026, 3, 23, 10, 20).addSecs(37);
}

// Adds to the seconds already there instead of replacing them, so callers pass a date on the full
// minute.
QDateTime withSeconds(const QDateTime &d, int seconds)
{
    return d.addSecs(seconds);
}

struct Case {
    QString typed;
    QString expected;
    // Rows that leave this out run at monday(); a row that needs another day gives it as the last
    // value.
    QDateTime now = monday();
};

// A failure is reported at the line of this helper whichever test called it, so the message
// carries the typed text and the moment to identify the row.
void expectEntries(std::initializer_list<Case> cases)
{
    for (const Case &c : cases)
        EXPECT_EQ(TaskMarkers::parseQuickEntry(c.typed, c.now, berlin()), c.expected)
            << "typed «" << c.typed.toStdString() << "» at " << c.now.toString(Qt::ISODate).toStdString();
}

} // namespace

// The phrase is cut out wherever it stands after some task text, and the rest is joined again:
// "standup every weekday at 9:30" leaves "standup at 9:30" with the weekday rule. Words for a time
// or a start day thus remain in the text to be read as a date. Case is ignored in finding the
// phrase but kept in the task text.
TEST(SchedulePhrase, EveryPhrase)
{
    struct Every {
        QString text;
        std::optional<TaskMarkers::EveryPhrase> expected;
    };
    const Every cases[] = {
        {u"water plants every week"_s, TaskMarkers::EveryPhrase{u"water plants"_s, Recurrence::weekly()}},
        {u"Water Plants EVERY Week"_s, TaskMarkers::EveryPhrase{u"Water Plants"_s, Recurrence::weekly()}},
        {u"standup every weekday at 9:30"_s, TaskMarkers::EveryPhrase{u"standup at 9:30"_s, Recurrence::weekdaysOnly()}},
        {u"gym every mon and thu"_s, TaskMarkers::EveryPhrase{u"gym"_s, Recurrence(1, Recurrence::Unit::week, {2, 5})}},
        {u"pay rent every month from the 1st"_s,
         TaskMarkers::EveryPhrase{u"pay rent from the 1st"_s, Recurrence::monthly()}},
        {u"run every day starting monday"_s, TaskMarkers::EveryPhrase{u"run starting monday"_s, Recurrence::daily()}},
        {u"water plants every other week"_s, TaskMarkers::EveryPhrase{u"water plants"_s, Recurrence::biweekly()}},
        // No blank before "every", no rule, or nothing left: no phrase.
        {u"every day"_s, std::nullopt},
        {u"  every day"_s, std::nullopt},
        {u"water plants every sometimes"_s, std::nullopt},
        {u"everyday chores"_s, std::nullopt},
    };
    for (const Every &c : cases) EXPECT_EQ(TaskMarkers::extractEveryPhrase(c.text), c.expected) << c.text.toStdString();
}

// The words at the end decide the marker: a day alone gives @today or @when, a time gives @remind.
// Linking words such as "on", "by" and "at" go with the date, and so does a final full stop. At
// 10:20 on Monday, "at 11" is still ahead and stays today, "at 7" has passed and moves to Tuesday,
// and "at 7 tonight" means 19:00 today.
TEST(SchedulePhrase, TypedToDos)
{
    expectEntries({
        // Day words at the end.
        {u"Read that book someday"_s, u"Read that book @someday"_s},
        {u"call mom tonight"_s, u"call mom @evening"_s},
        {u"call mom this evening"_s, u"call mom @evening"_s},
        {u"tonight"_s, u" @evening"_s},
        {u"Someday maybe"_s, u"Someday maybe"_s},
        // A day alone starts the to-do; a time makes a reminder.
        {u"call mom today"_s, u"call mom @today"_s},
        {u"  call mom tomorrow.  "_s, u"call mom @when(2026-03-24)"_s},
        {u"dentist on friday"_s, u"dentist @when(2026-03-27)"_s},
        {u"send report by friday"_s, u"send report @when(2026-03-27)"_s},
        {u"gift dec 3"_s, u"gift @when(2026-12-03)"_s},
        {u"call the bank tomorrow at 9"_s, u"call the bank @remind(2026-03-24 09:00)"_s},
        {u"lunch at noon"_s, u"lunch @remind(2026-03-23 12:00)"_s},
        {u"call at 11"_s, u"call @remind(2026-03-23 11:00)"_s},
        // «at 7» is the morning, of tomorrow when it has passed; evening forms stay.
        {u"call at 7"_s, u"call @remind(2026-03-24 07:00)"_s},
        {u"call at 7pm"_s, u"call @remind(2026-03-23 19:00)"_s},
        {u"call at 7 tonight."_s, u"call @remind(2026-03-23 19:00)"_s},
        {u"call at 19:00"_s, u"call @remind(2026-03-23 19:00)"_s},
        {u"dentist dec 3 at 15:00"_s, u"dentist @remind(2026-12-03 15:00)"_s},
        // A date must end the text and follow some task text.
        {u"tomorrow call mom"_s, u"tomorrow call mom"_s},
        {u"call mom tomorrow or later"_s, u"call mom tomorrow or later"_s},
        {u"call the bank"_s, u"call the bank"_s},
        // Markers typed by hand stay markers, in normal form.
        {u"pay @due(2026-12-01)"_s, u"pay @due(2026-12-01)"_s},
        {u"pay @due(2026-12-01) tomorrow"_s, u"pay @when(2026-03-24) @due(2026-12-01)"_s},
        {u"pay @every(week) friday"_s, u"pay @when(2026-03-27) @every(week)"_s},
    });
}

// The rule picks the first day unless the text names a start. On a Monday, "every mon and thu"
// begins today and "from the 1st" begins on 1 April. A time that has passed counts as well: at
// 10:20, "every weekday at 9:30" begins on Tuesday the 24th.
TEST(SchedulePhrase, TypedRepeatingToDos)
{
    // Seen from this Thursday the next Monday is the 30th, four days on; at monday() the rule's
    // first day would be today.
    const QDateTime thursday = at(2026, 3, 26, 8, 0);
    expectEntries({
        {u"water plants every day"_s, u"water plants @today @every(day)"_s},
        {u"water plants every week"_s, u"water plants @today @every(week)"_s},
        {u"water plants every other week"_s, u"water plants @today @every(2 weeks)"_s},
        {u"water plants every sometimes"_s, u"water plants every sometimes"_s},
        {u"every day"_s, u"every day"_s},
        {u"water plants every monday"_s, u"water plants @when(2026-03-30) @every(mon)"_s, thursday},
        {u"gym every mon and thu"_s, u"gym @today @every(mon, thu)"_s},
        // The detected day moves to the rule's first day and keeps its time.
        {u"gym every thursday at 7pm"_s, u"gym @remind(2026-03-26 19:00) @every(thu)"_s},
        {u"standup every weekday at 9:30"_s, u"standup @remind(2026-03-24 09:30) @every(weekday)"_s},
        {u"pay rent every month from the 1st"_s, u"pay rent @when(2026-04-01) @every(month)"_s},
        {u"run every day starting friday"_s, u"run @when(2026-03-27) @every(day)"_s},
    });
}

TEST(SchedulePhrase, TypedPhrasesOnDaylightSavingDays)
{
    // From Saturday, "tomorrow" is the day of the change itself; from Friday, the Sunday rule
    // leads there. Both ways must move the missing 02:30 to 03:30.
    const QDateTime saturday = at(2026, 3, 28, 10, 0);
    const QDateTime friday = at(2026, 3, 27, 9, 0);
    expectEntries({
        // 02:30 does not exist on 2026-03-29: the gap moves it to 03:30.
        {u"call mom tomorrow at 2:30"_s, u"call mom @remind(2026-03-29 03:30)"_s, saturday},
        {u"call mom tomorrow at 9"_s, u"call mom @remind(2026-03-29 09:00)"_s, saturday},
        {u"gym every sunday at 2:30"_s, u"gym @remind(2026-03-29 03:30) @every(sun)"_s, friday},
        {u"call mom tomorrow"_s, u"call mom @when(2026-03-29)"_s, saturday},
        // 2026-10-25 has 25 hours; its 09:00 is still 09:00.
        {u"call mom tomorrow at 9"_s, u"call mom @remind(2026-10-25 09:00)"_s, at(2026, 10, 24, 18, 0)},
    });
}

// Unlike a plain to-do, a reminder needs a moment, so text without a date gets one too. From
// 10:20:37, three hours on is 13:20:37, and the next full hour with its seconds kept is 14:00:37.
// "today" and "someday" name no time: they leave the text but give the same moment.
TEST(SchedulePhrase, TypedReminders)
{
    struct Reminder {
        QString typed;
        QString text;
        // Checked besides the text because the marker shows minutes only: "14:00" there stands for
        // 14:00:37 here.
        QDateTime date;
        QDateTime now = monday();
    };
    // On the full minute, unlike monday(), so its row expects no extra seconds. Three hours on is
    // 01:30 of the next day, which goes up to 02:00.
    const QDateTime lateEvening = at(2026, 3, 23, 22, 30);
    // In spring, 00:30 plus three real hours is 04:30 summer time, so the reminder falls at 05:00.
    // In autumn the same sum reaches the second 02:30, and the next full hour is 03:00 winter
    // time, or 02:00 UTC.
    const Reminder cases[] = {
        // Nothing named: the next full hour at least three hours ahead, seconds kept.
        {u"call the bank"_s, u"call the bank @remind(2026-03-23 14:00)"_s, withSeconds(at(2026, 3, 23, 14, 0), 37)},
        {u"call the bank today"_s, u"call the bank @remind(2026-03-23 14:00)"_s,
         withSeconds(at(2026, 3, 23, 14, 0), 37)},
        {u"call the bank someday"_s, u"call the bank @remind(2026-03-23 14:00)"_s,
         withSeconds(at(2026, 3, 23, 14, 0), 37)},
        {u"call the bank"_s, u"call the bank @remind(2026-03-24 02:00)"_s, at(2026, 3, 24, 2, 0), lateEvening},
        // A day: 09:00 of it; a day that has passed: an hour from now.
        {u"call the bank tomorrow"_s, u"call the bank @remind(2026-03-24 09:00)"_s, at(2026, 3, 24, 9, 0)},
        {u"call the bank yesterday"_s, u"call the bank @remind(2026-03-23 11:20)"_s,
         withSeconds(at(2026, 3, 23, 11, 20), 37)},
        // A time: as typed.
        {u"call the bank tomorrow at 9"_s, u"call the bank @remind(2026-03-24 09:00)"_s, at(2026, 3, 24, 9, 0)},
        {u"water plants every day"_s, u"water plants @remind(2026-03-23 14:00) @every(day)"_s,
         withSeconds(at(2026, 3, 23, 14, 0), 37)},
        // Daylight-saving days: three real hours, then the next full hour on the clock.
        {u"call the bank"_s, u"call the bank @remind(2026-03-29 05:00)"_s, at(2026, 3, 29, 5, 0),
         at(2026, 3, 29, 0, 30)},
        {u"call the bank"_s, u"call the bank @remind(2026-10-25 03:00)"_s, utc(2026, 10, 25, 2, 0),
         at(2026, 10, 25, 0, 30)},
        {u"call mom tomorrow"_s, u"call mom @remind(2026-03-29 09:00)"_s, utc(2026, 3, 29, 7, 0),
         at(2026, 3, 28, 10, 0)},
    };
    for (const Reminder &c : cases) {
        const auto r = TaskMarkers::quickReminder(c.typed, c.now, berlin());
        // Stops the test at a row without a result, since the checks below dereference it.
        ASSERT_TRUE(r) << c.typed.toStdString();
        EXPECT_EQ(r->text, c.text) << c.typed.toStdString();
        EXPECT_EQ(r->date, c.date) << c.typed.toStdString() << ": " << r->date.toString(Qt::ISODate).toStdString();
    }
    // Text that is empty or holds only blanks, a no-break space among them, gives no reminder,
    // although a moment could be worked out without any date words.
    EXPECT_FALSE(TaskMarkers::quickReminder(u""_s, monday(), berlin()));
    EXPECT_FALSE(TaskMarkers::quickReminder(u" \t\u00a0"_s, monday(), berlin()));
}

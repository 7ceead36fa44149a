/*
 * Checks which schedule options are offered for a typed phrase or an empty query, and which dates
 * they carry. presets() gives the fixed choices, typedOptions() reads the phrase, and options() is
 * the limited list offered for a query. Nearly all dates are worked out from one fixed Wednesday
 * in Berlin, so the results don't depend on the day or the machine's zone. Other moments are used
 * where a boundary matters, such as an evening, a week's end or the spring clock change.
 */
#include "Todos/TodoTestSupport.h"

#include "Model/ReminderPresets.h"
#include "Todos/ScheduleOption.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace Qt::StringLiterals;
using namespace wenk;
using namespace wenk::test;

namespace {

const Calendar &berlinZone()
{
    static const Calendar c = zone("Europe/Berlin");
    return c;
}

// Wednesday, 2026-12-16 10:00 in Berlin.
QDateTime fixedNow(int hour = 10, int minute = 0)
{
    return localAt(berlinZone(), 2026, 12, 16, hour, minute);
}

QStringList ids(const QList<ScheduleOption> &options)
{
    QStringList out;
    for (const ScheduleOption &o : options) out.append(o.id);
    return out;
}

// Returns a pointer into the list it was given, so the list has to outlive it, or null when the id
// is absent.
const ScheduleOption *find(const QList<ScheduleOption> &options, const QString &id)
{
    for (const ScheduleOption &o : options)
        if (o.id == id) return &o;
    return nullptr;
}

// Converts to Berlin time first, so the text compares wall-clock times whatever zone the value
// carries.
std::string shownDate(const QDateTime &d)
{
    return d.toTimeZone(berlinZone().timeZone()).toString(u"yyyy-MM-dd HH:mm"_s).toStdString();
}

} // namespace

TEST(ScheduleOption, EmptyQueryGivesTheFirstEightPresets)
{
    const QStringList expected{u"today"_s,        u"evening"_s,      u"tomorrow"_s,     u"nextweek"_s,
                               u"remind-tomorrow"_s, u"remind-later"_s, u"due-tomorrow"_s, u"someday"_s};
    // A query of only spaces or a tab counts as empty. The 8 is the limit that cuts the 19 presets
    // down.
    for (const QString &query : {u""_s, u"   "_s, u"\t"_s})
        EXPECT_EQ(ids(ScheduleOption::options(query, fixedNow(), berlinZone(), 8)), expected);
    const auto all = ScheduleOption::presets(fixedNow(), berlinZone());
    ASSERT_EQ(all.size(), 19);
    EXPECT_EQ(all[10].id, u"every-day"_s);
    EXPECT_EQ(all[10].title, u"Repeat Daily"_s);
    EXPECT_EQ(all[11].id, u"every-weekday"_s);
    EXPECT_EQ(all[18].id, u"clear"_s);
}

TEST(ScheduleOption, TypedPhrases)
{
    const QDateTime now = fixedNow();
    const Calendar &cal = berlinZone();
    const QDateTime friday = localAt(cal, 2026, 12, 18);

    // A bare number is no time: a start and a deadline, no reminder.
    const auto fri = ScheduleOption::options(u"fri 9"_s, now, cal, 8);
    ASSERT_GE(fri.size(), 2);
    EXPECT_EQ(fri[0].id, u"typed-when"_s);
    EXPECT_EQ(fri[0].when, TaskMarkers::When::date(friday));
    EXPECT_EQ(fri[1].id, u"typed-due"_s);
    EXPECT_EQ(fri[1].due, TaskMarkers::Stamp::date(friday));
    EXPECT_FALSE(find(fri, u"typed-remind"_s));

    const auto remind = ScheduleOption::typedOptions(u"remind me tomorrow"_s, now, cal);
    ASSERT_EQ(ids(remind), QStringList{u"typed-remind"_s});
    // No time was typed, so the reminder falls at 09:00 on the named day.
    EXPECT_EQ(remind[0].remind, TaskMarkers::Stamp::date(localAt(cal, 2026, 12, 17, 9, 0)));

    // Without a time, "daily" leads with two repeats; with one typed, as in the next phrase, a
    // single option is left.
    EXPECT_EQ(ids(ScheduleOption::options(u"daily"_s, now, cal, 8)).mid(0, 2),
              (QStringList{u"typed-every"_s, u"typed-every-9"_s}));
    const auto everyTime = ScheduleOption::typedOptions(u"every day at 8:30"_s, now, cal);
    ASSERT_EQ(everyTime.size(), 1);
    EXPECT_EQ(everyTime[0].title, u"Repeat Daily at 8:30"_s);

    // The first reminder is 09:00 on the wall clock across the spring change.
    const auto spring = ScheduleOption::typedOptions(u"every day at 9"_s, localAt(cal, 2026, 3, 28, 23, 30), cal);
    // That night the clock jumps from 02:00 to 03:00, so midnight plus nine hours would show
    // 10:00. The expected 09:00 holds only if the time is set on the wall clock.
    ASSERT_EQ(spring.size(), 1);
    EXPECT_EQ(shownDate(spring[0].remind.value), "2026-03-29 09:00");

    // Past today's time, a repeat starts at its next occurrence.
    const QDateTime late = fixedNow(20);
    // It is 20:00 on the 16th, so 07:00 has passed. Daily moves to the 17th and every 2 days to
    // the 18th; a weekly repeat with no weekday named also begins on the 17th.
    for (const auto &[phrase, expected] : {std::pair{u"every week at 7"_s, "2026-12-17 07:00"},
                                           std::pair{u"every day at 7"_s, "2026-12-17 07:00"},
                                           std::pair{u"every 2 days at 7"_s, "2026-12-18 07:00"}}) {
        const auto options = ScheduleOption::typedOptions(phrase, late, cal);
        ASSERT_EQ(options.size(), 1) << phrase.toStdString();
        EXPECT_EQ(shownDate(options[0].remind.value), expected) << phrase.toStdString();
    }

    EXPECT_TRUE(ScheduleOption::options(u"xyzzy"_s, now, cal, 8).isEmpty());
    // A lone "week" may give something, but a repeat must not come first. The emptiness test
    // stands first so that [0] is never read from an empty list.
    EXPECT_TRUE(ScheduleOption::typedOptions(u"week"_s, now, cal).isEmpty() ||
                ScheduleOption::typedOptions(u"week"_s, now, cal)[0].id != u"typed-every"_s);
    // value(0) gives an empty string when there are no options, so a miss fails the comparison
    // instead of reading past the end.
    EXPECT_EQ(ids(ScheduleOption::typedOptions(u"rep week"_s, now, cal)).value(0), u"typed-every"_s);
    EXPECT_TRUE(ScheduleOption::typedOptions(u"due x"_s, now, cal).isEmpty());
    EXPECT_EQ(ids(ScheduleOption::typedOptions(u"start tomorrow at 10"_s, now, cal)),
              QStringList{u"typed-when"_s});
}

TEST(ScheduleOption, NeverTwoEqualIds)
{
    for (const QString &query : {u"tod"_s, u"today"_s, u"tomorrow"_s, u"rem"_s, u"every"_s, u"daily"_s,
                                 u"due"_s, u"fri 9"_s, u"tomorrow at 9"_s, u"r"_s, u"e"_s}) {
        // The limit of 19 lets more through than the 8 used elsewhere, giving duplicates from
        // typed options and presets room to show up.
        const auto options = ScheduleOption::options(query, fixedNow(), berlinZone(), 19);
        const QStringList list = ids(options);
        // A set drops repeats, so equal sizes mean that no id occurs twice. Titles are held to the
        // same rule below, since two rows reading alike would confuse as much.
        EXPECT_EQ(QSet<QString>(list.begin(), list.end()).size(), list.size()) << query.toStdString();
        QStringList titles;
        for (const auto &o : options) titles.append(o.title);
        EXPECT_EQ(QSet<QString>(titles.begin(), titles.end()).size(), titles.size()) << query.toStdString();
    }
}

TEST(ScheduleOption, RemindMeThisEveningFollowsTheClock)
{
    const auto remindAt = [](const QDateTime &now) {
        // The list is a temporary that lives until the end of this statement. The date is copied
        // out before then, so no pointer into it escapes.
        return find(ScheduleOption::presets(now, berlinZone()), u"remind-evening"_s)->remind.value;
    };
    // One minute before 18:00 the reminder is still 18:00; at 18:00 exactly it moves on to 21:00.
    EXPECT_EQ(shownDate(remindAt(fixedNow(17, 59))), "2026-12-16 18:00");
    EXPECT_EQ(shownDate(remindAt(fixedNow(18, 0))), "2026-12-16 21:00");
}

// "Next week" is never the day the user is in, in both presets and the
// reminder time.
TEST(ScheduleOption, NextWeekIsTheFirstMondayAfterToday)
{
    const Calendar &cal = berlinZone();
    struct Case {
        QDateTime now;
        const char *monday;
    };
    const Case cases[] = {
        {localAt(cal, 2026, 12, 14, 8, 0), "2026-12-21"},  // Monday before 09:00
        {localAt(cal, 2026, 12, 14, 10, 0), "2026-12-21"}, // Monday after
        {localAt(cal, 2026, 12, 13, 22, 0), "2026-12-14"}, // Sunday night
        {localAt(cal, 2026, 12, 16, 10, 0), "2026-12-21"}, // Wednesday
        {localAt(cal, 2026, 3, 28, 12, 0), "2026-03-30"},  // the day before the spring change
    };
    // On Monday the 14th the answer is the 21st, even at 08:00 when 09:00 that day is still ahead;
    // on Sunday the 13th it is the very next day. The start and the deadline fall at midnight, the
    // reminder at 09:00.
    for (const Case &c : cases) {
        const auto presets = ScheduleOption::presets(c.now, cal);
        const QString day = QString::fromLatin1(c.monday);
        EXPECT_EQ(shownDate(find(presets, u"nextweek"_s)->when.value), c.monday + std::string(" 00:00"));
        EXPECT_EQ(shownDate(find(presets, u"due-nextweek"_s)->due.value), c.monday + std::string(" 00:00"));
        EXPECT_EQ(shownDate(ReminderPresets::nextWeek(c.now, cal)), c.monday + std::string(" 09:00")) << c.monday;
        EXPECT_EQ(find(presets, u"nextweek"_s)->detail, ScheduleOption::dayText(cal.moment(QDate::fromString(day, Qt::ISODate)), cal));
    }
}

TEST(ScheduleOption, TimeOfDay)
{
    // A bare hour such as "8" is read as a time here, but "24" is out of range and "930" lacks a
    // separator. "12am" is midnight and "12pm" noon, while "13pm" simply stays 13:00.
    const std::pair<QString, std::optional<QTime>> cases[] = {
        {u"9.30"_s, QTime(9, 30)}, {u"9:30"_s, QTime(9, 30)}, {u"9 pm"_s, QTime(21, 0)}, {u"9h"_s, QTime(9, 0)},
        {u"930"_s, std::nullopt},  {u"12am"_s, QTime(0, 0)},  {u"12pm"_s, QTime(12, 0)}, {u"13pm"_s, QTime(13, 0)},
        {u"24"_s, std::nullopt},   {u"9:75"_s, std::nullopt}, {u"noon"_s, QTime(12, 0)}, {u"8"_s, QTime(8, 0)},
    };
    for (const auto &[text, expected] : cases) EXPECT_EQ(ScheduleOption::timeOfDay(text), expected) << text.toStdString();
}

/*
 * Pins down which phrases a DateDetector finds in English text, which moment each one stands for
 * and whether it states a time. The tests hand in "now" and the Berlin zone, so the expected dates
 * are constants. Tables of cases go through expectOne, which calls detect and demands exactly one
 * match; texts with no match, with several, or with emoji call detect directly. The start and
 * length of a match index the text as typed, so mid() gives back the phrase in its own spelling.
 */
#include "Model/TaskTestSupport.h"

#include "Platform/DateDetector.h"

#include <gtest/gtest.h>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// Monday 2026-03-23, 10:20 in Berlin; daylight saving starts on Sunday the 29th.
const QDateTime &monday()
{
    // Built on the first call and kept for the whole run, so the reference given out as a default
    // argument stays valid.
    static const QDateTime now = at(2026, 3, 23, 10, 20);
    return now;
}

// Builds a new detector for every call, so nothing carries over from one text or order to the
// next.
QList<DateDetector::Match> detect(const QString &text, const QDateTime &now = monday(),
                                  DateDetector::DayOrder order = DateDetector::DayOrder::monthFirst)
{
    return DateDetector(now, berlin(), order).matches(text);
}

struct Case {
    QString text;
    QString phrase; // the text the single match covers
    QDateTime date;
    // True when the text states a clock time or counts in hours. It stays false for "tonight" or
    // "tomorrow morning", although their dates carry an hour too, one the detector supplies.
    bool hasTime;
};

// Checks one text from end to end. A failed ASSERT leaves only this function, so the loops over
// the tables still go on with their next case.
void expectOne(const Case &c, const QDateTime &now = monday(),
               DateDetector::DayOrder order = DateDetector::DayOrder::monthFirst)
{
    // All rows of a table fail at the same lines below; the trace tells which text it was.
    SCOPED_TRACE(c.text.toStdString());
    const QList<DateDetector::Match> found = detect(c.text, now, order);
    // Has to be an ASSERT: first() on an empty list is undefined, so a missing match must stop
    // here.
    ASSERT_EQ(found.size(), 1);
    const DateDetector::Match &m = found.first();
    // Compared as std::string so that gtest prints a mismatch as readable text.
    EXPECT_EQ(c.text.mid(m.start, m.length).toStdString(), c.phrase.toStdString());
    // QDateTime compares moments, not the way they are written, so an expected value in UTC can
    // stand for a Berlin time. The daylight saving test relies on this.
    EXPECT_EQ(m.date, c.date) << m.date.toString(Qt::ISODate).toStdString();
    EXPECT_EQ(m.hasTime, c.hasTime);
}

} // namespace

// Day phrases without a clock time. Parts of the day get fixed hours: morning 9:00, afternoon
// 15:00, evening 19:00 and tonight 20:00. The words that belong to the phrase, such as "on",
// "next" or "the", are part of the match.
TEST(DateDetector, Days)
{
    // Since now is Monday the 23rd, "monday" is today and "next monday" the 30th, while "next sat"
    // is the 28th of this same week, because that is the first Saturday after today. "next week"
    // and "in a week" both land on the 30th, seven days on.
    const Case cases[] = {
        {u"call mom today"_s, u"today"_s, at(2026, 3, 23), false},
        {u"call mom tomorrow"_s, u"tomorrow"_s, at(2026, 3, 24), false},
        {u"tomorrow call mom"_s, u"tomorrow"_s, at(2026, 3, 24), false},
        {u"forgot it yesterday"_s, u"yesterday"_s, at(2026, 3, 22), false},
        {u"party the day after tomorrow"_s, u"the day after tomorrow"_s, at(2026, 3, 25), false},
        {u"call mom tonight"_s, u"tonight"_s, at(2026, 3, 23, 20, 0), false},
        {u"dentist on friday"_s, u"on friday"_s, at(2026, 3, 27), false},
        {u"dentist Friday"_s, u"Friday"_s, at(2026, 3, 27), false},
        {u"report thurs"_s, u"thurs"_s, at(2026, 3, 26), false},
        // A weekday is the next one from today on; "next" is the first after today.
        {u"standup monday"_s, u"monday"_s, at(2026, 3, 23), false},
        {u"standup next monday"_s, u"next monday"_s, at(2026, 3, 30), false},
        {u"standup this coming monday"_s, u"this coming monday"_s, at(2026, 3, 23), false},
        {u"plan next week"_s, u"next week"_s, at(2026, 3, 30), false},
        {u"brunch on sun"_s, u"on sun"_s, at(2026, 3, 29), false},
        {u"brunch next sat"_s, u"next sat"_s, at(2026, 3, 28), false},
        {u"renew in 3 days"_s, u"in 3 days"_s, at(2026, 3, 26), false},
        {u"renew in a week"_s, u"in a week"_s, at(2026, 3, 30), false},
        {u"walk tomorrow morning"_s, u"tomorrow morning"_s, at(2026, 3, 24, 9, 0), false},
        {u"drinks friday evening"_s, u"friday evening"_s, at(2026, 3, 27, 19, 0), false},
        {u"nap this afternoon"_s, u"this afternoon"_s, at(2026, 3, 23, 15, 0), false},
    };
    for (const Case &c : cases) expectOne(c);
}

// Dates with a day number, as words, ISO or with slashes. A written year is taken as it is, and a
// two-digit one is completed: 12/3/27 is in 2027.
TEST(DateDetector, CalendarDates)
{
    // Seen from 23 March 2026, "march 23" is still this year, "mar 22" has passed and moves to
    // 2027, and "feb 29" waits for the next leap year, 2028. A day number alone works by month:
    // the 1st has passed, so it becomes 1 April, while the 23rd is today.
    const Case cases[] = {
        {u"gift dec 3"_s, u"dec 3"_s, at(2026, 12, 3), false},
        {u"gift Dec. 3rd"_s, u"Dec. 3rd"_s, at(2026, 12, 3), false},
        {u"gift 3 december"_s, u"3 december"_s, at(2026, 12, 3), false},
        {u"gift the 3rd of December"_s, u"the 3rd of December"_s, at(2026, 12, 3), false},
        {u"gift december 3, 2027"_s, u"december 3, 2027"_s, at(2027, 12, 3), false},
        // Without a year: the next such day from today on.
        {u"taxes march 23"_s, u"march 23"_s, at(2026, 3, 23), false},
        {u"taxes mar 22"_s, u"mar 22"_s, at(2027, 3, 22), false},
        {u"leap feb 29"_s, u"feb 29"_s, at(2028, 2, 29), false},
        {u"pay rent from the 1st"_s, u"from the 1st"_s, at(2026, 4, 1), false},
        {u"pay on the 23rd"_s, u"on the 23rd"_s, at(2026, 3, 23), false},
        {u"trip 2026-12-03"_s, u"2026-12-03"_s, at(2026, 12, 3), false},
        {u"trip 12/3"_s, u"12/3"_s, at(2026, 12, 3), false},
        {u"trip 12/3/27"_s, u"12/3/27"_s, at(2027, 12, 3), false},
    };
    for (const Case &c : cases) expectOne(c);
    // The user's order decides 3/12.
    expectOne({u"trip 3/12"_s, u"3/12"_s, at(2026, 12, 3), false}, monday(), DateDetector::DayOrder::dayFirst);
    // Month first, 3/12 is 12 March, eleven days before the fixed Monday, so it moves on to 2027.
    // Day first it is 3 December, still ahead in 2026.
    expectOne({u"trip 3/12"_s, u"3/12"_s, at(2027, 3, 12), false}, monday(), DateDetector::DayOrder::monthFirst);
}

// A bare hour is taken on the 24-hour clock: at 10:20, "at 9" means 9:00 tomorrow and not 21:00
// today. Only a word for a part of the day moves it, as in "tonight at 9" for 21:00 or "tomorrow
// afternoon at 3" for 15:00.
TEST(DateDetector, TimesAndCombinations)
{
    // A stated day switches off the search for the next occurrence: "today at 9" stays at 9:00
    // today although that has passed. "in 2 hours" keeps the minutes, 10:20 to 12:20. Where the
    // number cannot be used, as in "tomorrow at 25", the match shrinks to the day alone and
    // hasTime is false.
    const Case cases[] = {
        // A time alone is its next occurrence (10:20 now).
        {u"call at 11"_s, u"at 11"_s, at(2026, 3, 23, 11, 0), true},
        {u"call at 9"_s, u"at 9"_s, at(2026, 3, 24, 9, 0), true},
        {u"call at 19"_s, u"at 19"_s, at(2026, 3, 23, 19, 0), true},
        {u"call 9:30"_s, u"9:30"_s, at(2026, 3, 24, 9, 30), true},
        {u"call at 9.30"_s, u"at 9.30"_s, at(2026, 3, 24, 9, 30), true},
        {u"call 7pm"_s, u"7pm"_s, at(2026, 3, 23, 19, 0), true},
        {u"call 7:45 P.M."_s, u"7:45 P.M."_s, at(2026, 3, 23, 19, 45), true},
        {u"call 12am"_s, u"12am"_s, at(2026, 3, 24, 0, 0), true},
        {u"call 9am"_s, u"9am"_s, at(2026, 3, 24, 9, 0), true},
        {u"call 21h"_s, u"21h"_s, at(2026, 3, 23, 21, 0), true},
        {u"call 9 o'clock"_s, u"9 o'clock"_s, at(2026, 3, 24, 9, 0), true},
        {u"lunch at noon"_s, u"at noon"_s, at(2026, 3, 23, 12, 0), true},
        {u"backup midnight"_s, u"midnight"_s, at(2026, 3, 24, 0, 0), true},
        {u"call at 7 in the evening"_s, u"at 7 in the evening"_s, at(2026, 3, 23, 19, 0), true},
        {u"call 7 tonight"_s, u"7 tonight"_s, at(2026, 3, 23, 19, 0), true},
        {u"call in 2 hours"_s, u"in 2 hours"_s, at(2026, 3, 23, 12, 20), true},
        // A day and a time, in either order.
        {u"call the bank tomorrow at 9"_s, u"tomorrow at 9"_s, at(2026, 3, 24, 9, 0), true},
        {u"call the bank at 9 tomorrow"_s, u"at 9 tomorrow"_s, at(2026, 3, 24, 9, 0), true},
        {u"call the bank today at 9"_s, u"today at 9"_s, at(2026, 3, 23, 9, 0), true},
        {u"gym 7pm on friday"_s, u"7pm on friday"_s, at(2026, 3, 27, 19, 0), true},
        {u"gym friday, 7pm"_s, u"friday, 7pm"_s, at(2026, 3, 27, 19, 0), true},
        {u"call mom tonight at 9"_s, u"tonight at 9"_s, at(2026, 3, 23, 21, 0), true},
        {u"call tomorrow afternoon at 3"_s, u"tomorrow afternoon at 3"_s, at(2026, 3, 24, 15, 0), true},
        {u"gift dec 3 at 10am"_s, u"dec 3 at 10am"_s, at(2026, 12, 3, 10, 0), true},
        {u"dentist dec 3 at 15:00"_s, u"dec 3 at 15:00"_s, at(2026, 12, 3, 15, 0), true},
        {u"standup next monday at 9:30"_s, u"next monday at 9:30"_s, at(2026, 3, 30, 9, 30), true},
        {u"demo in 2 days at noon"_s, u"in 2 days at noon"_s, at(2026, 3, 25, 12, 0), true},
        {u"Call Mom TOMORROW AT 9PM"_s, u"TOMORROW AT 9PM"_s, at(2026, 3, 24, 21, 0), true},
        // A number after a day needs a time word to be an hour.
        {u"review fri 9"_s, u"fri"_s, at(2026, 3, 27), false},
        {u"review tomorrow at 25"_s, u"tomorrow"_s, at(2026, 3, 24), false},
    };
    for (const Case &c : cases) expectOne(c);
}

// The expected values are in UTC because a Berlin wall time cannot name them clearly: on these
// days 02:30 is either skipped or ambiguous.
TEST(DateDetector, DaylightSavingDays)
{
    // Saturday before the spring change: 02:30 does not exist on Sunday and
    // moves forward by the gap; the day itself starts at 00:00 CET.
    const QDateTime saturday = at(2026, 3, 28, 22, 0);
    // 02:30 read with the winter offset of one hour is 01:30 UTC, which Berlin clocks show as
    // 03:30 summer time.
    expectOne({u"call tomorrow at 2:30"_s, u"tomorrow at 2:30"_s, utc(2026, 3, 29, 1, 30), true}, saturday);
    // No day is given here: at 22:00 on Saturday the next 2:30 falls on Sunday, so the search for
    // the next occurrence meets the same gap.
    expectOne({u"call at 2:30"_s, u"at 2:30"_s, utc(2026, 3, 29, 1, 30), true}, saturday);
    expectOne({u"call tomorrow"_s, u"tomorrow"_s, utc(2026, 3, 28, 23, 0), false}, saturday);
    // By 9:00 the summer offset of two hours applies, hence 07:00 UTC. Adding nine hours to the
    // start of the day would give 08:00 UTC, an hour late.
    expectOne({u"call tomorrow at 9"_s, u"tomorrow at 9"_s, utc(2026, 3, 29, 7, 0), true}, saturday);
    // Autumn: 02:30 happens twice; the first one counts.
    const QDateTime autumn = at(2026, 10, 24, 20, 0);
    // The first 02:30 still has the summer offset, 00:30 UTC; the second would be 01:30 UTC.
    expectOne({u"call tomorrow at 2:30"_s, u"tomorrow at 2:30"_s, utc(2026, 10, 25, 0, 30), true}, autumn);
    // Nine o'clock comes after the change back, so one hour is taken off and not two.
    expectOne({u"call tomorrow at 9"_s, u"tomorrow at 9"_s, utc(2026, 10, 25, 8, 0), true}, autumn);
}

// Near misses: values out of range such as 13pm, 9:75, feb 30 or month 13, words that merely
// contain a date word, and date words or numbers attached to a #, an @ or a path.
TEST(DateDetector, LeavesOrdinaryWordsAndNumbersAlone)
{
    // "sun", "sat" and "may" are ordinary words too, so alone they are no date; the Days test
    // shows that "on sun" and "next sat" are.
    for (const QString &text : {
             u"buy 2 apples"_s, u"costs 3.50 now"_s, u"look at them"_s, u"may I come"_s, u"sun cream"_s,
             u"sat down"_s, u"fridays are long"_s, u"#friday tag"_s, u"marker @today"_s, u"at 25"_s, u"13pm"_s,
             u"9:75"_s, u"feb 30"_s, u"2026-13-01"_s, u"path a/b/12/3"_s, u"version 10"_s, u"todays list"_s,
             u"on"_s, u"in 3 apples"_s, u"every day"_s, u"Someday maybe"_s, u"9 amazing"_s,
         }) {
        EXPECT_TRUE(detect(text).isEmpty()) << text.toStdString();
    }
}

// Phrases come in text order and stay apart when other words stand between them: "at 9" is not
// joined to "friday". The word "from" belongs to its phrase, while "to" does not.
TEST(DateDetector, FindsEveryPhraseInOrder)
{
    const QString text = u"move from monday to friday, then call at 9"_s;
    const QList<DateDetector::Match> found = detect(text);
    // The indexes below need three entries, so a wrong count has to end the test.
    ASSERT_EQ(found.size(), 3);
    EXPECT_EQ(text.mid(found[0].start, found[0].length), u"from monday"_s);
    EXPECT_EQ(found[0].date, at(2026, 3, 23));
    EXPECT_EQ(text.mid(found[1].start, found[1].length), u"friday"_s);
    EXPECT_EQ(text.mid(found[2].start, found[2].length), u"at 9"_s);
    // firstMatch has to agree with the head of the full list, range and date included, and come
    // back empty when there is nothing to find.
    EXPECT_EQ(DateDetector(monday(), berlin()).firstMatch(text), found[0]);
    EXPECT_FALSE(DateDetector(monday(), berlin()).firstMatch(u"nothing here"_s));
}

TEST(DateDetector, RangesAreUtf16UnitsAroundEmoji)
{
    // 🎉 and 🎂 are two UTF-16 units each; the ranges count units, not characters.
    const QString text = u"🎉 party 🎂 tomorrow at 7pm 🥳"_s;
    const QList<DateDetector::Match> found = detect(text);
    ASSERT_EQ(found.size(), 1);
    // Two units for the first emoji, a space, five letters, a space, two units and a space:
    // 2+1+5+1+2+1 = 12. Counting characters would give 10.
    EXPECT_EQ(found[0].start, 12);
    EXPECT_EQ(found[0].length, 15);
    EXPECT_EQ(found[0].date, at(2026, 3, 24, 19, 0));

    // Emoji right against the phrase are no part of a word.
    const QString glued = u"🎂tomorrow🎂 and 👩‍👩‍👧dec 3"_s;
    const QList<DateDetector::Match> both = detect(glued);
    ASSERT_EQ(both.size(), 2);
    // The phrase begins straight after the two units of the cake, and its eight letters stop
    // before the next one.
    EXPECT_EQ(both[0].start, 2);
    EXPECT_EQ(both[0].length, 8);
    EXPECT_EQ(glued.mid(both[1].start, both[1].length), u"dec 3"_s);
    // end() lies one past the last unit, so a phrase at the very end of the text ends at its size.
    EXPECT_EQ(both[1].end(), glued.size());

    // Letters of other scripts and combining marks do continue a word.
    EXPECT_TRUE(detect(u"today\u0301"_s).isEmpty());
    // Here the foreign letters stand before the word, while the accent above follows it; both
    // sides of a phrase need a word boundary.
    EXPECT_TRUE(detect(u"приtomorrow"_s).isEmpty());
}

/*
 * Checks how a repeat rule is read from typed words, written back as marker text and label,
 * stepped to its next date and stored as a keyed map. The larger tests walk a table of cases and
 * put the current row into the trace, so a failing row names itself and the later rows still run.
 * Expected rules come from the helper rule(), which sets the fields directly, while one test goes
 * through the constructor to show what that corrects. Weekdays are numbered from 1 for Sunday to 7
 * for Saturday.
 */
#include "TaskTestSupport.h"

#include "Model/Recurrence.h"

#include <gtest/gtest.h>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

using Unit = Recurrence::Unit;

namespace {

// Sets the fields after default construction, so nothing adjusts them: rule(0, Unit::day) really
// holds interval 0, where Recurrence(0, Unit::day) compares equal to interval 1. The rows about
// odd stored values depend on this.
Recurrence rule(qint64 interval, Unit unit, const QSet<int> &weekdays = {})
{
    Recurrence r;
    r.interval = interval;
    r.unit = unit;
    r.weekdays = weekdays;
    return r;
}

} // namespace

// Parsing ignores case, outer blanks, runs of inner blanks and a leading "every" that is set off
// by a blank. A count must be at least 1, fit the integer type and stand before a plain unit: "3
// month" and "1 weeks" pass, "2 fortnights" does not. For day names the first three letters
// decide, so "monkey" is Monday while "mo" fails, and one unknown word spoils the whole list.
TEST(Recurrence, ParsesTheWordsOfARule)
{
    struct Case {
        QString text;
        // nullopt means the text is no rule at all, which differs from falling back to a default
        // rule.
        std::optional<Recurrence> expected;
    };
    const Case cases[] = {
        {u"day"_s, rule(1, Unit::day)},
        {u"daily"_s, rule(1, Unit::day)},
        {u"days"_s, rule(1, Unit::day)},
        {u"Every Week"_s, rule(1, Unit::week)},
        {u" every   week "_s, rule(1, Unit::week)},
        {u"WEEKLY"_s, rule(1, Unit::week)},
        {u"\tweeks\u00A0"_s, rule(1, Unit::week)},
        {u"everyday"_s, std::nullopt},
        {u"every"_s, std::nullopt},
        {u""_s, std::nullopt},
        {u"every "_s, std::nullopt},
        {u"weekday"_s, rule(1, Unit::week, {2, 3, 4, 5, 6})},
        {u"weekdays"_s, rule(1, Unit::week, {2, 3, 4, 5, 6})},
        {u"fortnight"_s, rule(2, Unit::week)},
        {u"other week"_s, rule(2, Unit::week)},
        {u"every other week"_s, rule(2, Unit::week)},
        {u"month"_s, rule(1, Unit::month)},
        {u"Monthly"_s, rule(1, Unit::month)},
        {u"months"_s, rule(1, Unit::month)},
        {u"year"_s, rule(1, Unit::year)},
        {u"annually"_s, rule(1, Unit::year)},
        {u"years"_s, rule(1, Unit::year)},
        {u"2 weeks"_s, rule(2, Unit::week)},
        {u"3 month"_s, rule(3, Unit::month)},
        {u"10 days"_s, rule(10, Unit::day)},
        {u"every 2  weeks"_s, rule(2, Unit::week)},
        {u"1 weeks"_s, rule(1, Unit::week)},
        {u"12 months"_s, rule(12, Unit::month)},
        {u"0 days"_s, std::nullopt},
        {u"-1 days"_s, std::nullopt},
        {u"2 fortnights"_s, std::nullopt},
        {u"2 weekss"_s, std::nullopt},
        {u"99999999999999999999 days"_s, std::nullopt},
        {u"mon"_s, rule(1, Unit::week, {2})},
        {u"monday"_s, rule(1, Unit::week, {2})},
        {u"mondays"_s, rule(1, Unit::week, {2})},
        {u"monkey"_s, rule(1, Unit::week, {2})},
        {u"mon, thu"_s, rule(1, Unit::week, {2, 5})},
        {u"mon, wed and fri"_s, rule(1, Unit::week, {2, 4, 6})},
        {u"sat and sun"_s, rule(1, Unit::week, {7, 1})},
        {u"Tuesday,Thursday"_s, rule(1, Unit::week, {3, 5})},
        {u"mo, we"_s, std::nullopt},
        {u"mon, often"_s, std::nullopt},
        {u"often"_s, std::nullopt},
        {u","_s, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(Recurrence::parse(c.text), c.expected);
    }
}

// A QSet has no order of its own, so both forms must sort the days, starting with Sunday: {7, 1}
// gives "sun, sat" and {5, 2} gives "mon, thu". The full set from Monday to Friday collapses into
// "weekday", and a unit takes its plural only with an interval above 1.
TEST(Recurrence, MarkerTextAndLabel)
{
    struct Case {
        Recurrence rule;
        QString text;
        QString label;
    };
    const Case cases[] = {
        {rule(1, Unit::day), u"day"_s, u"Daily"_s},
        {rule(1, Unit::week), u"week"_s, u"Weekly"_s},
        {rule(1, Unit::month), u"month"_s, u"Monthly"_s},
        {rule(1, Unit::year), u"year"_s, u"Yearly"_s},
        {rule(1, Unit::week, {2, 3, 4, 5, 6}), u"weekday"_s, u"Weekdays"_s},
        {rule(1, Unit::week, {7, 1}), u"sun, sat"_s, u"Every Sun, Sat"_s},
        {rule(1, Unit::week, {5, 2}), u"mon, thu"_s, u"Every Mon, Thu"_s},
        {rule(1, Unit::week, {2, 4, 6}), u"mon, wed, fri"_s, u"Every Mon, Wed, Fri"_s},
        {rule(2, Unit::week), u"2 weeks"_s, u"Every 2 Weeks"_s},
        {rule(3, Unit::month), u"3 months"_s, u"Every 3 Months"_s},
        {rule(6, Unit::month), u"6 months"_s, u"Every 6 Months"_s},
        {rule(12, Unit::month), u"12 months"_s, u"Every 12 Months"_s},
        {rule(10, Unit::day), u"10 days"_s, u"Every 10 Days"_s},
        {rule(2, Unit::year), u"2 years"_s, u"Every 2 Years"_s},
        // An interval above 1 drops the weekdays from the text.
        {rule(2, Unit::week, {2}), u"2 weeks"_s, u"Every 2 Weeks"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(c.rule.text(), c.text);
        EXPECT_EQ(c.rule.label(), c.label);
    }
}

// The round trip holds for presets and parsed rules, not for arbitrary field values: interval 2
// with weekdays {2} is written as "2 weeks", and reading that back loses the Monday.
TEST(Recurrence, TextReadsBackIntoAnEqualRule)
{
    QList<Recurrence> rules = Recurrence::presets();
    // Phrases in this list must be ones that parse, since the result is dereferenced directly.
    // Phrases expected to give no rule belong in the parsing table.
    for (const QString &typed : {u"fortnight"_s, u"other week"_s, u"1 weeks"_s, u"2 week"_s, u"12 months"_s,
                                 u"sat and sun"_s, u"mon, tue, wed, thu, fri"_s, u"thursday"_s, u"weekdays"_s})
        rules.append(*Recurrence::parse(typed));
    for (const Recurrence &r : rules) {
        SCOPED_TRACE(r.text().toStdString());
        EXPECT_EQ(Recurrence::parse(r.text()), r);
    }
    // Equal rules alone would not show which spelling is written, so the text itself is fixed
    // here. Different wordings settle on one form: "fortnight" and "other week" both become "2
    // weeks", and five days spelled out shorten to "weekday".
    EXPECT_EQ(Recurrence::parse(u"other week"_s)->text(), u"2 weeks"_s);
    EXPECT_EQ(Recurrence::parse(u"fortnight"_s)->text(), u"2 weeks"_s);
    EXPECT_EQ(Recurrence::parse(u"weekdays"_s)->text(), u"weekday"_s);
    EXPECT_EQ(Recurrence::parse(u"mon, tue, wed, thu, fri"_s), Recurrence::weekdaysOnly());
    EXPECT_EQ(Recurrence::parse(u"mon, tue, wed, thu, fri"_s)->text(), u"weekday"_s);
    EXPECT_EQ(Recurrence::parse(u"1 weeks"_s)->text(), u"week"_s);
    EXPECT_EQ(Recurrence::parse(u"2 week"_s)->text(), u"2 weeks"_s);
}

TEST(Recurrence, PresetsInMenuOrder)
{
    const QList<Recurrence> expected{
        rule(1, Unit::day),   rule(1, Unit::week, {2, 3, 4, 5, 6}), rule(1, Unit::week),  rule(2, Unit::week),
        rule(1, Unit::month), rule(3, Unit::month),                 rule(6, Unit::month), rule(1, Unit::year),
    };
    // List equality covers order and count as well, so adding or moving a preset means changing
    // this list and the labels below.
    EXPECT_EQ(Recurrence::presets(), expected);
    EXPECT_EQ(Recurrence::weekly(), rule(1, Unit::week));
    // Compares addresses, not values: weekly() has to return a reference to one shared object on
    // both calls.
    EXPECT_EQ(&Recurrence::weekly(), &Recurrence::weekly());
    QStringList labels;
    for (const Recurrence &r : Recurrence::presets()) labels.append(r.label());
    EXPECT_EQ(labels, (QStringList{u"Daily"_s, u"Weekdays"_s, u"Weekly"_s, u"Every 2 Weeks"_s, u"Monthly"_s,
                                   u"Every 3 Months"_s, u"Every 6 Months"_s, u"Yearly"_s}));
}

// The constructor repairs what rule() leaves alone. An interval of 0 or -3 becomes 1, and weekdays
// given with four months are dropped, while those of a one-week rule stay.
TEST(Recurrence, ConstructionKeepsTheInvariants)
{
    EXPECT_EQ(Recurrence(0, Unit::day), rule(1, Unit::day));
    EXPECT_EQ(Recurrence(-3, Unit::week), rule(1, Unit::week));
    EXPECT_EQ(Recurrence(4, Unit::month, {2, 3}), rule(4, Unit::month));
    EXPECT_EQ(Recurrence(1, Unit::week, {2, 3}), rule(1, Unit::week, {2, 3}));
    EXPECT_EQ(Recurrence(), Recurrence::daily());
    EXPECT_NE(rule(1, Unit::week, {2}), rule(1, Unit::week, {3}));
    // Equal rules must hash alike whatever order their days were inserted in, otherwise hashed
    // containers could hold the same rule twice.
    EXPECT_EQ(qHash(rule(1, Unit::week, {2, 3})), qHash(rule(1, Unit::week, {3, 2})));
    // weekly() and rule(1, Unit::week) are equal, so three elements leave two.
    EXPECT_EQ(QSet<Recurrence>({Recurrence::weekly(), rule(1, Unit::week), Recurrence::daily()}).size(), 2);
    EXPECT_EQ(Recurrence::allUnits.size(), 4u);
    EXPECT_EQ(Recurrence::allUnits[0], Unit::day);
    EXPECT_EQ(Recurrence::allUnits[3], Unit::year);
}

// Steps follow the local calendar, not a fixed number of seconds. With weekdays set, the search
// starts on the day after the given one, so a Monday rule asked on a Monday gives the Monday a
// week later. Month steps stop at the end of a shorter month, and only the date passed in counts:
// 31 January gives 28 February, and from there 28 March, not the 31st.
TEST(Recurrence, NextOccurrence)
{
    const Calendar &cal = berlin();
    struct Case {
        const char *what;
        Recurrence rule;
        QDateTime from;
        QDateTime expected;
    };
    // Results are written with utc() where the local time is missing or occurs twice. On 29 March
    // 02:30 is skipped, and 01:30 UTC is 03:30 summer time; on 25 October 00:30 UTC is the first
    // of the two 02:30s. For the set {9} the walk is 7 × (1 + 1) = 14 days, from 1 March to 15
    // March.
    const Case cases[] = {
        {"daily", rule(1, Unit::day), at(2026, 3, 5, 9, 30), at(2026, 3, 6, 9, 30)},
        {"every 10 days", rule(10, Unit::day), at(2026, 3, 5, 9, 30), at(2026, 3, 15, 9, 30)},
        {"weekly", rule(1, Unit::week), at(2026, 3, 4, 7, 0), at(2026, 3, 11, 7, 0)},
        {"2 weeks", rule(2, Unit::week), at(2026, 3, 4, 7, 0), at(2026, 3, 18, 7, 0)},
        {"Wednesday to Monday", rule(1, Unit::week, {2}), at(2026, 3, 4, 14, 45), at(2026, 3, 9, 14, 45)},
        {"Monday to next Monday", rule(1, Unit::week, {2}), at(2026, 3, 9, 8, 0), at(2026, 3, 16, 8, 0)},
        {"interval ignored with weekdays", rule(2, Unit::week, {2}), at(2026, 3, 4), at(2026, 3, 9)},
        {"Friday to Monday", Recurrence::weekdaysOnly(), at(2026, 3, 6), at(2026, 3, 9)},
        {"Saturday to Sunday", rule(1, Unit::week, {7, 1}), at(2026, 3, 7, 10, 0), at(2026, 3, 8, 10, 0)},
        {"monthly from Jan 31", rule(1, Unit::month), at(2026, 1, 31, 9, 0), at(2026, 2, 28, 9, 0)},
        {"then from Feb 28", rule(1, Unit::month), at(2026, 2, 28, 9, 0), at(2026, 3, 28, 9, 0)},
        {"leap year", rule(1, Unit::month), at(2028, 1, 31, 9, 0), at(2028, 2, 29, 9, 0)},
        {"quarterly", rule(3, Unit::month), at(2026, 11, 30), at(2027, 2, 28)},
        {"yearly from Feb 29", rule(1, Unit::year), at(2028, 2, 29), at(2029, 2, 28)},
        // Over the daylight-saving changes the local time of day stays.
        {"daily into spring change", rule(1, Unit::day), at(2026, 3, 28, 9, 0), at(2026, 3, 29, 9, 0)},
        {"daily from spring change", rule(1, Unit::day), at(2026, 3, 29, 9, 0), at(2026, 3, 30, 9, 0)},
        {"midnight over spring change", rule(1, Unit::day), at(2026, 3, 28), at(2026, 3, 29)},
        {"into the spring gap", rule(1, Unit::day), at(2026, 3, 28, 2, 30), utc(2026, 3, 29, 1, 30)},
        {"weekly over autumn change", rule(1, Unit::week), at(2026, 10, 20, 8, 0), at(2026, 10, 27, 8, 0)},
        {"daily into autumn change", rule(1, Unit::day), at(2026, 10, 24, 2, 30), utc(2026, 10, 25, 0, 30)},
        {"weekday onto autumn change", rule(1, Unit::week, {1}), at(2026, 10, 21, 9, 0), at(2026, 10, 25, 9, 0)},
        {"monthly onto spring change", rule(1, Unit::month), at(2026, 2, 28, 9, 0), at(2026, 3, 28, 9, 0)},
        {"monthly from spring change", rule(1, Unit::month), at(2026, 3, 29, 12, 0), at(2026, 4, 29, 12, 0)},
        // A stored set with no weekday in it walks 7 × (interval + 1) days.
        {"no real weekday", rule(1, Unit::week, {9}), at(2026, 3, 1), at(2026, 3, 15)},
        // A stored interval below 1 counts as 1.
        {"interval 0", rule(0, Unit::day), at(2026, 3, 1), at(2026, 3, 2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QDateTime next = c.rule.next(c.from, cal);
        EXPECT_EQ(next, c.expected);
        // Checks the table too: a row whose expected date does not lie after its start fails here
        // even when next() agrees with it.
        EXPECT_GT(next, c.from);
    }
    // Huge intervals leave the calendar's range: no date, and no endless work.
    EXPECT_FALSE(rule(std::numeric_limits<qint64>::max(), Unit::day).next(at(2026, 3, 1), cal).isValid());
    // Seven times the largest qint64 does not fit the type, so weeks cannot simply be turned into
    // days here; the result must still be an invalid date.
    EXPECT_FALSE(rule(std::numeric_limits<qint64>::max(), Unit::week).next(at(2026, 3, 1), cal).isValid());
}

// Decoding is strict about form but not about values. Interval 0 on a daily rule with weekdays
// comes back unchanged, whereas a missing key, an unknown unit or a wrong type gives nullopt.
TEST(Recurrence, KeyedFormRoundTripsWithoutNormalising)
{
    for (const Recurrence &r : Recurrence::presets())
        EXPECT_EQ(Recurrence::decoded(r.encoded()), r);
    const QVariantMap map = Recurrence::weekdaysOnly().encoded();
    EXPECT_EQ(map.value(u"interval"_s).toLongLong(), 1);
    EXPECT_EQ(map.value(u"unit"_s).toString(), u"week"_s);
    EXPECT_EQ(map.value(u"weekdays"_s).toList().size(), 5);

    // Stored values are taken as they are.
    const QVariantMap odd{{u"interval"_s, 0}, {u"unit"_s, u"day"_s}, {u"weekdays"_s, QVariantList{3}}};
    EXPECT_EQ(Recurrence::decoded(odd), rule(0, Unit::day, {3}));

    // A rule without weekdays still has to carry the key with an empty list; leaving it out is not
    // read as an empty set.
    const QVariantMap missing{{u"interval"_s, 1}, {u"unit"_s, u"day"_s}};
    EXPECT_EQ(Recurrence::decoded(missing), std::nullopt);
    // parse() accepts "fortnight" as a typed word, but it is no stored unit name.
    const QVariantMap badUnit{{u"interval"_s, 1}, {u"unit"_s, u"fortnight"_s}, {u"weekdays"_s, QVariantList{}}};
    EXPECT_EQ(Recurrence::decoded(badUnit), std::nullopt);
    // The interval must be stored as a number; the text "1" is not converted.
    const QVariantMap badInterval{{u"interval"_s, u"1"_s}, {u"unit"_s, u"day"_s}, {u"weekdays"_s, QVariantList{}}};
    EXPECT_EQ(Recurrence::decoded(badInterval), std::nullopt);
    EXPECT_EQ(Recurrence::decoded(QVariant(3)), std::nullopt);
}

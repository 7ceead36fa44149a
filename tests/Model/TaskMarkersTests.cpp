/*
 * Checks how the schedule markers in a to-do line, such as @today or @due(2026-12-01), are read,
 * rewritten, moved on and ticked. Most tests run a table or a seeded random mix of lines through
 * one TaskMarkers call and compare the resulting text exactly. Where the meaning matters more than
 * the text, the line before and after is parsed again as a NoteTask and the two are compared. The
 * current moment and the Berlin calendar are passed into the rewriting calls, so results do not
 * hang on the clock, and many dates sit on the clock changes of 29 March and 25 October 2026.
 */
#include "TaskTestSupport.h"

#include "Platform/Blanks.h"
#include "Model/NoteTask.h"
#include "Model/TaskMarkers.h"
#include "Model/TextLines.h"
#include "Platform/Regex.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <random>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

using TaskMarkers::Repeat;
using TaskMarkers::Stamp;
using TaskMarkers::When;

namespace {

// Thursday 2026-03-05, 10:00 in Berlin.
const QDateTime &thursday()
{
    // Built on the first call, so nothing here depends on the order in which statics of different
    // source files are set up.
    static const QDateTime now = at(2026, 3, 5, 10, 0);
    return now;
}

// Takes one edit for each of the four kinds of marker, in the order apply wants them, and fixes
// the calendar. The default moment is the Thursday above; tests about other weekdays or clock
// changes pass their own.
QString rewrite(const QString &line, const When &when, const Stamp &remind, const Stamp &due, const Repeat &repeat,
              const QDateTime &now = thursday())
{
    return TaskMarkers::apply(line, when, remind, due, repeat, now, berlin());
}

// With four keep edits nothing is asked to change, so what still differs in the result is pure
// normalising: markers move to the end in a fixed order, duplicates collapse and unreadable ones
// go.
QString keepAll(const QString &line, const QDateTime &now = thursday())
{
    return rewrite(line, When::keep(), Stamp::keep(), Stamp::keep(), Repeat::keep(), now);
}

// The rewritten line reads as the original did (@when and @due keep only their day).
testing::AssertionResult sameSchedule(const QString &line, const QString &rewritten)
{
    // Both lines are parsed with the same other arguments, so a difference between the two tasks
    // can come only from the text of the line.
    const NoteTask a(0, line, false, 0, berlin()), b(0, rewritten, false, 0, berlin());
    // A missing date becomes a null QDate. Two missing dates therefore compare equal, while a
    // missing and a present one differ, so a marker lost in rewriting is noticed.
    const auto day = [](const std::optional<QDateTime> &d) { return d ? berlin().day(*d) : QDate(); };
    // The reminder is compared as a full moment because its time is written back. @when and @due
    // are reduced to their day, since rewriting turns @when(2026-12-01 09:30) into
    // @when(2026-12-01).
    if (a.isToday == b.isToday && a.isEvening == b.isEvening && a.isSomeday == b.isSomeday
        && day(a.when) == day(b.when) && a.remind == b.remind && day(a.due) == day(b.due)
        && a.recurrence == b.recurrence)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the schedule of «" << rewritten.toStdString() << "» differs from «"
                                       << line.toStdString() << "»";
}

// Gives no value when the line has no repeat rule that can be read; otherwise the whole line,
// reopened and with its dates moved on.
std::optional<QString> advance(const QString &line, const QDateTime &now)
{
    return TaskMarkers::advanceRecurring(line, now, berlin());
}

} // namespace

TEST(TaskMarkers, DateForms)
{
    const Calendar &cal = berlin();
    // A day is written without its time, and the month and day are padded to two digits.
    EXPECT_EQ(TaskMarkers::dayText(at(2026, 12, 1, 9, 30), cal), u"2026-12-01"_s);
    EXPECT_EQ(TaskMarkers::dayAndTimeText(at(2026, 12, 1, 9, 30), cal), u"2026-12-01 09:30"_s);
    // On 29 March 2026 Berlin clocks jump from 02:00 to 03:00, so 02:30 does not exist and comes
    // out as 03:30.
    EXPECT_EQ(TaskMarkers::dayAndTimeText(at(2026, 3, 29, 2, 30), cal), u"2026-03-29 03:30"_s);
    // The autumn change happens at 01:00 UTC, so 01:30 UTC is the second 02:30 of that night,
    // already in winter time.
    EXPECT_EQ(TaskMarkers::dayAndTimeText(utc(2026, 10, 25, 1, 30), cal), u"2026-10-25 02:30"_s);
    // 23:30 UTC is 00:30 in Berlin, so the day must be taken from the calendar and not from the
    // UTC date, which is still the 28th.
    EXPECT_EQ(TaskMarkers::dayText(utc(2026, 3, 28, 23, 30), cal), u"2026-03-29"_s);
    // Years below 1000 are padded to four digits, which is also the year length that dateByPattern
    // asks for.
    EXPECT_EQ(TaskMarkers::dayText(at(987, 1, 2), cal), u"0987-01-02"_s);

    struct Case {
        QString argument;
        std::optional<QDateTime> expected;
    };
    // Month, day and hour may have one digit, and white space around the argument is ignored. A
    // time needs exactly hour and minutes after a space: "09" alone, a "T" or added seconds make
    // the whole argument unreadable, and the day is not kept on its own. Month 13 has the right
    // shape but is no real day.
    const Case cases[] = {
        {u"2026-12-01"_s, at(2026, 12, 1)},
        {u"2026-12-01 09:30"_s, at(2026, 12, 1, 9, 30)},
        {u" 2026-12-01 09:30\t"_s, at(2026, 12, 1, 9, 30)},
        {u"2026-3-5"_s, at(2026, 3, 5)},
        {u"2026-03-05 9:05"_s, at(2026, 3, 5, 9, 5)},
        {u"2026-13-01"_s, std::nullopt},
        {u"2026-12-01 09"_s, std::nullopt},
        {u"2026-12-01T09:30"_s, std::nullopt},
        {u"2026-12-01 09:30:00"_s, std::nullopt},
        {u"friday"_s, std::nullopt},
        {u""_s, std::nullopt},
        {u"\u0662\u0660\u0662\u0666-12-01"_s, std::nullopt}, // other digits are not read
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.argument.toStdString());
        EXPECT_EQ(TaskMarkers::readDate(c.argument, cal), c.expected);
    }
}

TEST(TaskMarkers, MarkerPatternGroups)
{
    // A match takes in the white space before the marker, here one space and then two. Cutting the
    // match out therefore leaves "a b" without a gap. Group 1 holds a bare word; groups 2 and 3
    // hold the name and argument of a marker with brackets.
    const auto matches = TaskMarkers::markerPattern().allMatches(u"a @today b  @due(2026-12-01)"_s);
    ASSERT_EQ(matches.size(), 2);
    EXPECT_EQ(matches[0].captured(), u" @today"_s);
    EXPECT_EQ(matches[0].captured(1), u"today"_s);
    EXPECT_EQ(matches[1].captured(), u"  @due(2026-12-01)"_s);
    EXPECT_EQ(matches[1].captured(2), u"due"_s);
    EXPECT_EQ(matches[1].captured(3), u"2026-12-01"_s);
}

namespace {

// The date form as a pattern; readDate reads it by hand.
std::optional<QDateTime> dateByPattern(QStringView argument, const Calendar &calendar)
{
    // Static, so the pattern is compiled once and not again in each random round.
    static const Regex form(u"^([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})(?: ([0-9]{1,2}):([0-9]{2}))?$"_s);
    const auto m = form.firstMatch(Blanks::trimmed(argument).toString());
    if (!m) return std::nullopt;
    const QDate day(m->capturedView(1).toInt(), m->capturedView(2).toInt(), m->capturedView(3).toInt());
    // The time is one optional group, so hour and minutes are present together or not at all. A
    // date alone means midnight.
    const QTime time = m->hasGroup(4) ? QTime(m->capturedView(4).toInt(), m->capturedView(5).toInt()) : QTime(0, 0);
    // The pattern checks only the shape. Something like 2026-13-01 or 9:75 gets past it and is
    // turned away here, because QDate and QTime are invalid for such values.
    if (!day.isValid() || !time.isValid()) return std::nullopt;
    const QDateTime moment = calendar.moment(day, time);
    if (!moment.isValid()) return std::nullopt;
    return moment;
}

} // namespace

// Markers and dates are read by hand; random mixtures of their pieces, of
// white space and line ends of every kind, and of what ends a word or not,
// must read exactly as the patterns read them.
TEST(TaskMarkers, HandReadMarkersAndDatesAgreeWithThePatterns)
{
    // The doubled "@" makes a marker start more likely. The accent, the zero-width characters, the
    // foreign digit and the letters outside the basic plane probe where a word ends. The last
    // piece is half of a surrogate pair, so lines that are not well-formed UTF-16 are covered too.
    const QStringList markerPieces = {
        u"@"_s,      u"@"_s,      u"today"_s,  u"evening"_s, u"someday"_s, u"when"_s,   u"remind"_s, u"due"_s,
        u"every"_s,  u"("_s,      u")"_s,      u" "_s,       u"  "_s,      u"\t"_s,     u"\u00a0"_s, u"\u3000"_s,
        u"\n"_s,     u"\r"_s,     u"\u2028"_s, u"\u0085"_s,  u"\u001c"_s,  u"x"_s,      u"1"_s,      u"_"_s,
        u"-"_s,      u"\u0301"_s, u"\u200b"_s, u"\u200d"_s,  u"\u00e9"_s,  u"\U0001D4B3"_s, u"\U0001F600"_s,
        u"\u0663"_s, u"\u203f"_s, u"@today"_s, u"@when(2026-12-01)"_s, QString(QChar(0xD835)),
    };
    // Single digits and separators build near misses, while the two whole dates make sure that
    // readable arguments turn up as well. One of them is the day of the spring change.
    const QStringList datePieces = {u"2026"_s, u"12"_s,   u"1"_s,  u"0"_s,  u"-"_s,       u":"_s,      u" "_s,
                                    u"\t"_s,   u"\n"_s,   u"\r"_s, u"\r\n"_s, u"\u2028"_s, u"\u000b"_s, u"\u00a0"_s,
                                    u"9"_s,    u"\u0663"_s, u"x"_s, u"2026-03-29"_s, u"2026-3-5 02:30"_s};
    // The seed is fixed and the draws use a plain remainder, not a standard distribution, whose
    // results may differ between libraries. A failing round can thus be repeated elsewhere.
    std::mt19937 random(20260502);
    const auto text = [&](const QStringList &pieces, int most) {
        QString out;
        // The remainder gives 0 to most - 1 pieces, so 16 means at most 15, and the empty string
        // is among the inputs.
        for (int k = int(random() % most); k > 0; --k) out += pieces[qsizetype(random() % pieces.size())];
        return out;
    };
    for (int round = 0; round < rounds(40000); ++round) {
        const QString line = text(markerPieces, 16);
        // Used for failure messages only. Half a surrogate pair does not survive the change to
        // UTF-8, so the printed line can differ from the one tested.
        const std::string input = line.toStdString();
        std::optional<TaskMarkers::Marker> m = TaskMarkers::nextMarker(line);
        // Walks both readers in step: for each match of the pattern the hand reader must already
        // stand on the same marker, with the same bounds and the same three parts.
        for (const Regex::Match &want : TaskMarkers::markerPattern().allMatches(line)) {
            // Must stop the test here, since the next lines dereference the marker.
            ASSERT_TRUE(m.has_value()) << input;
            EXPECT_EQ(m->start, want.start()) << input;
            EXPECT_EQ(m->end, want.end()) << input;
            EXPECT_EQ(m->word, want.capturedView(1)) << input;
            EXPECT_EQ(m->name, want.capturedView(2)) << input;
            EXPECT_EQ(m->argument, want.capturedView(3)) << input;
            // Goes on from the end of the marker just read, as allMatches does, so neighbouring
            // markers are also compared.
            m = TaskMarkers::nextMarker(line, m->end);
        }
        // Catches a marker that only the hand reader finds after the last match, which the loop
        // cannot see.
        EXPECT_FALSE(m.has_value()) << input;

        const QString argument = text(datePieces, 8);
        EXPECT_EQ(TaskMarkers::readDate(argument, berlin()), dateByPattern(argument, berlin()))
            << argument.toStdString();
    }
}

TEST(TaskMarkers, EditsCompareByCaseAndPayload)
{
    // Equality looks at the kind of edit first and then at its date or rule, so keep and none
    // differ although neither carries a value.
    EXPECT_EQ(When::keep(), When::keep());
    EXPECT_NE(When::keep(), When::none());
    EXPECT_EQ(When::date(at(2026, 1, 1)), When::date(at(2026, 1, 1)));
    EXPECT_NE(When::date(at(2026, 1, 1)), When::date(at(2026, 1, 2)));
    EXPECT_EQ(Stamp::none(), Stamp::none());
    EXPECT_NE(Stamp::date(at(2026, 1, 1)), Stamp::keep());
    // weekly() is the same rule as one written out as every 1 week; equality goes by content, not
    // by how the rule was made.
    EXPECT_EQ(Repeat::rule(Recurrence::weekly()), Repeat::rule(Recurrence(1, Recurrence::Unit::week)));
    EXPECT_NE(Repeat::rule(Recurrence::weekly()), Repeat::rule(Recurrence::daily()));
    EXPECT_EQ(Repeat::keep(), Repeat::keep());
}

TEST(TaskMarkers, Rewrites)
{
    // The Saturday after the default Thursday, a day that a weekday rule does not fit.
    const QDateTime saturday = at(2026, 3, 7, 10, 0);
    struct Case {
        const char *what;
        QString line;
        When when;
        Stamp remind;
        Stamp due;
        Repeat repeat;
        QString expected;
        // Last in the struct and with a default, so rows that do not care about the date can leave
        // it out.
        QDateTime now = thursday();
    };
    // A new rule on a line without dates also needs a start: today if the rule fits, otherwise the
    // next day that does, so weekdays from Saturday the 7th start on Monday the 9th. A deadline
    // already gives a start, so nothing is added. An unclosed "@when(" before other markers would
    // run on to their first ")" and take "later @due(2026-12-01" as its argument, so it is
    // removed; with no markers after it, it is harmless text and stays.
    const Case cases[] = {
        {"removes one marker, keeps the others", u"- [ ] Call @today Bob  @due(2026-12-01)"_s, When::none(),
         Stamp::keep(), Stamp::keep(), Repeat::keep(), u"- [ ] Call Bob @due(2026-12-01)"_s},
        {"a new rule adds today", u"- [ ] Stretch"_s, When::keep(), Stamp::keep(), Stamp::keep(),
         Repeat::rule(Recurrence::daily()), u"- [ ] Stretch @today @every(day)"_s},
        {"a weekday rule on a Saturday starts on Monday", u"- [ ] Stretch"_s, When::keep(), Stamp::keep(),
         Stamp::keep(), Repeat::rule(Recurrence::weekdaysOnly()), u"- [ ] Stretch @when(2026-03-09) @every(weekday)"_s,
         saturday},
        {"a weekday rule that fits today", u"- [ ] Stretch"_s, When::keep(), Stamp::keep(), Stamp::keep(),
         Repeat::rule(*Recurrence::parse(u"thu"_s)), u"- [ ] Stretch @today @every(thu)"_s},
        {"a new rule next to a deadline adds no when-part", u"- [ ] Plan @due(2026-12-01)"_s, When::keep(),
         Stamp::keep(), Stamp::keep(), Repeat::rule(Recurrence::weekly()),
         u"- [ ] Plan @due(2026-12-01) @every(week)"_s},
        {"a date of today is @today", u"- [ ] a"_s, When::date(at(2026, 3, 5, 17, 0)), Stamp::keep(), Stamp::keep(),
         Repeat::keep(), u"- [ ] a @today"_s},
        {"another date is @when without time", u"- [ ] a @today"_s, When::date(at(2026, 3, 6, 17, 0)),
         Stamp::keep(), Stamp::keep(), Repeat::keep(), u"- [ ] a @when(2026-03-06)"_s},
        {"keep writes a when time as a day", u"- [ ] a @when(2026-12-01 09:30)"_s, When::keep(), Stamp::keep(),
         Stamp::keep(), Repeat::keep(), u"- [ ] a @when(2026-12-01)"_s},
        {"keep writes a reminder with its time", u"- [ ] a @remind(2026-12-01)"_s, When::keep(), Stamp::keep(),
         Stamp::keep(), Repeat::keep(), u"- [ ] a @remind(2026-12-01 00:00)"_s},
        {"all none removes every marker and trailing spaces", u"- [ ] a @today @every(week) @due(2026-12-01)   "_s,
         When::none(), Stamp::none(), Stamp::none(), Repeat::none(), u"- [ ] a"_s},
        {"all none keeps a tab", u"- [ ] a\t"_s, When::none(), Stamp::none(), Stamp::none(), Repeat::none(),
         u"- [ ] a\t"_s},
        {"the fixed order", u"- [ ] a @every(week) @due(2026-12-01) @remind(2026-11-30 08:00) @someday @evening @today"_s,
         When::keep(), Stamp::keep(), Stamp::keep(), Repeat::keep(),
         u"- [ ] a @today @evening @someday @remind(2026-11-30 08:00) @due(2026-12-01) @every(week)"_s},
        {"duplicates collapse, unreadable markers go", u"- [ ] a @today @today @every(often) @when(soon)"_s,
         When::keep(), Stamp::keep(), Stamp::keep(), Repeat::keep(), u"- [ ] a @today"_s},
        {"words replace the when-part", u"- [ ] a @today @when(2026-12-01) @due(2026-12-02)"_s, When::someday(),
         Stamp::keep(), Stamp::keep(), Repeat::keep(), u"- [ ] a @someday @due(2026-12-02)"_s},
        {"evening", u"- [ ] a"_s, When::evening(), Stamp::none(), Stamp::none(), Repeat::none(),
         u"- [ ] a @evening"_s},
        {"new stamps", u"- [ ] a @remind(2026-01-01 10:00)"_s, When::keep(), Stamp::date(at(2026, 3, 29, 2, 30)),
         Stamp::date(at(2026, 10, 25, 23, 59)), Repeat::keep(), u"- [ ] a @remind(2026-03-29 03:30) @due(2026-10-25)"_s},
        {"markers in the middle move to the end", u"- [x] **Pay** @due(2026-12-01) the rent @every(month) now"_s,
         When::keep(), Stamp::keep(), Stamp::keep(), Repeat::keep(),
         u"- [x] **Pay** the rent now @due(2026-12-01) @every(month)"_s},
        {"an opening without its \")\" would swallow the markers", u"- [ ] @due(2026-12-01) see @when( later"_s,
         When::keep(), Stamp::keep(), Stamp::keep(), Repeat::keep(), u"- [ ] see later @due(2026-12-01)"_s},
        {"and stays when no markers follow", u"- [ ] see @when( later @today"_s, When::none(), Stamp::keep(),
         Stamp::keep(), Repeat::keep(), u"- [ ] see @when( later"_s},
        {"an invalid date writes nothing", u"- [ ] a @today"_s, When::date(QDateTime()), Stamp::date(QDateTime()),
         Stamp::keep(), Repeat::keep(), u"- [ ] a"_s},
        {"works on any line", u"just text @today"_s, When::keep(), Stamp::keep(), Stamp::keep(), Repeat::keep(),
         u"just text @today"_s},
        {"a marker alone", u"@today"_s, When::keep(), Stamp::keep(), Stamp::keep(), Repeat::keep(), u" @today"_s},
        {"white space before new markers goes", u"- [ ] a\t"_s, When::today(), Stamp::keep(), Stamp::keep(),
         Repeat::keep(), u"- [ ] a @today"_s},
        {"on the spring change day", u"- [ ] a"_s, When::date(at(2026, 3, 29, 23, 30)), Stamp::keep(), Stamp::keep(),
         Repeat::keep(), u"- [ ] a @today"_s, at(2026, 3, 29, 0, 30)},
        {"on the autumn change day", u"- [ ] a"_s, When::date(at(2026, 10, 25, 0, 0)), Stamp::keep(), Stamp::keep(),
         Repeat::keep(), u"- [ ] a @today"_s, at(2026, 10, 25, 23, 30)},
        {"the day after the autumn change", u"- [ ] a"_s, When::date(at(2026, 10, 26, 0, 0)), Stamp::keep(),
         Stamp::keep(), Repeat::keep(), u"- [ ] a @when(2026-10-26)"_s, at(2026, 10, 25, 23, 30)},
        {"a new rule on the spring change day", u"- [ ] a"_s, When::keep(), Stamp::keep(), Stamp::keep(),
         Repeat::rule(Recurrence::daily()), u"- [ ] a @today @every(day)"_s, at(2026, 3, 29, 23, 0)},
        {"a Sunday rule on the autumn change Saturday", u"- [ ] a"_s, When::keep(), Stamp::keep(), Stamp::keep(),
         Repeat::rule(*Recurrence::parse(u"sun"_s)), u"- [ ] a @when(2026-10-25) @every(sun)"_s,
         at(2026, 10, 24, 12, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Compares the full text, so spacing counts as well: "@today" alone comes back with a
        // space in front.
        EXPECT_EQ(rewrite(c.line, c.when, c.remind, c.due, c.repeat, c.now), c.expected);
    }
}

TEST(TaskMarkers, KeepAllIsIdempotentAndLeavesNormalisedLinesAlone)
{
    // The awkward lines are those where a cut joins its two sides. Taking " @today" out of "@when
    // @today(2026-12-01)" leaves "@when(2026-12-01)", and dropping "@when(" from "@to@when(day"
    // leaves "@today". Such a new marker would change the schedule or make a second pass differ
    // from the first.
    const QString lines[] = {
        u"- [ ] Call @today Bob  @due(2026-12-01)"_s,
        u"- [ ] a @every(week) @due(2026-12-01) @remind(2026-11-30 08:00) @someday @evening @today"_s,
        u"- [ ] a @when(2026-12-01 09:30)"_s,
        u"- [ ] a @remind(2026-12-01)"_s,
        u"- [ ] a @remind(2026-03-29 02:30)"_s,
        u"- [ ] a @remind(2026-10-25 02:30)"_s,
        u"- [ ] a @when(2026-03-29) @due(2026-10-25)"_s,
        u"- [ ] a @today @when(soon) @every(often)"_s,
        u"- [ ] a @every(other week) @every(mon and thu)"_s,
        u"- [ ] a @every(Weekdays)"_s,
        u"- [ ] a @today\t"_s,
        u"- [ ] a @today \u00A0"_s,
        u"- [ ] a\t@today"_s,
        u"- [ ] a\t"_s,
        u"- [ ]   "_s,
        u"- [ ] a   b @today  c"_s,
        u"x@today"_s,
        u"@today"_s,
        u""_s,
        u"no markers at all"_s,
        u"- [ ] @when @today(2026-12-01)"_s, // taking a marker out must not make another
        u"- [ ] @to@todayday"_s,
        u"- [ ] @due(2026-12-01) see @when( later"_s, // an opening that would swallow the markers
        u"- [ ] @due(2026-12-01) @to@when(day"_s,
        u"- [ ] see @when( later @today"_s,
        u"- [ ] a @due(2026-12-01)) b"_s,
        u"- [x] **bold** `code` @today @every(2 weeks)"_s,
    };
    for (const QString &line : lines) {
        SCOPED_TRACE(line.toStdString());
        const QString once = keepAll(line);
        // One pass must reach the final form, otherwise a line would keep changing with each later
        // edit.
        EXPECT_EQ(keepAll(once), once);
        EXPECT_TRUE(sameSchedule(line, once));
    }

    // Lines already in written form: readable markers only, at the end, in the fixed order, each
    // after one space. Rewriting must give them back unchanged, including a tab at the end when no
    // markers follow.
    const QString normalised[] = {
        u"- [ ] a"_s,
        u"- [ ] a @today"_s,
        u"- [ ] Call Bob @due(2026-12-01)"_s,
        u"- [ ] a @today @evening @someday @when(2026-12-01) @remind(2026-11-30 08:00) @due(2026-12-01) @every(week)"_s,
        u"  * [x] a @when(2026-03-29) @every(weekday)"_s,
        u"- [ ] a @remind(2026-10-25 02:30) @every(sun, sat)"_s,
        u"- [ ] a @remind(2026-03-29 03:30) @every(2 weeks)"_s,
        u"- [ ] a\t"_s,
        u" @today"_s,
    };
    for (const QString &line : normalised) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_EQ(keepAll(line), line);
        // The moment now falls on a day that some lines name. A kept @when(2026-03-29) stays as it
        // is on that very day, although choosing the same date with When::date would write @today.
        EXPECT_EQ(keepAll(line, at(2026, 3, 29, 12, 0)), line);
        EXPECT_EQ(keepAll(line, at(2026, 10, 25, 12, 0)), line);
    }
}

TEST(TaskMarkers, KeepAllIsIdempotentOnMixedUpLines)
{
    // Lines made of marker pieces, text and white space in a fixed random order.
    const QString pieces[] = {
        u"word"_s, u"x"_s, u"@"_s, u"@to"_s, u"day"_s, u"("_s, u")"_s, u" "_s, u"  "_s, u"\t"_s, u"\u00A0"_s,
        u"@today"_s, u"@evening"_s, u"@someday"_s, u"@Today"_s, u"@when("_s, u"@due("_s, u"@remind("_s,
        u"@every("_s, u"2026-12-01"_s, u"2026-03-29 02:30"_s, u"week"_s, u"mon, thu"_s, u"soon"_s,
        u"@when(2026-12-01)"_s, u"@due(2026-10-25)"_s, u"@remind(2026-10-25 02:30)"_s, u"@every(day)"_s,
        u"**"_s, u"`"_s,
    };
    // A fixed seed gives the same lines in each run. The pieces include halves such as "@to" and
    // "day" that become a marker only when they meet.
    QRandomGenerator random(20260329);
    for (int i = 0; i < rounds(5000); ++i) {
        QString line = u"- [ ] "_s;
        // The upper bound is left out of the range, so a line gets 1 to 8 pieces.
        const int count = random.bounded(1, 9);
        // bounded has overloads for several integer types; the cast picks the int one.
        for (int k = 0; k < count; ++k) line += pieces[random.bounded(int(std::size(pieces)))];
        SCOPED_TRACE(line.toStdString());
        const QString once = keepAll(line);
        // Asserts rather than expects, so the first bad line ends the test and does not flood the
        // output.
        ASSERT_EQ(keepAll(once), once);
        ASSERT_TRUE(sameSchedule(line, once));
    }
}

TEST(TaskMarkers, CompletesARepeatingToDo)
{
    struct Case {
        const char *what;
        QString line;
        QDateTime now;
        std::optional<QString> expected;
    };
    // Overdue dates skip to the first fitting day after today: weekly from Monday 2001-01-01, seen
    // on Thursday 2026-03-05, gives Monday the 9th. A future date moves one step, from the 20th to
    // the 27th. When and deadline keep their distance, the 2nd and 4th becoming the 9th and 11th.
    // A line without dates counts from today, so two weeks give the 19th. Reminders keep their
    // clock time even where the day has 23 hours, and a month after 31 January is 28 February.
    const Case cases[] = {
        {"ticked line moves its when date", u"- [x] Stretch @when(2026-03-01) @every(day)"_s, at(2026, 3, 5, 10, 0),
         u"- [ ] Stretch @when(2026-03-06) @every(day)"_s},
        {"no date gets the next day", u"- [ ] Stretch @every(day)"_s, at(2026, 3, 5, 10, 0),
         u"- [ ] Stretch @when(2026-03-06) @every(day)"_s},
        {"a reminder moves, no when is added", u"- [ ] Rent @remind(2026-03-01 09:00) @every(month)"_s,
         at(2026, 3, 3, 10, 0), u"- [ ] Rent @remind(2026-04-01 09:00) @every(month)"_s},
        {"@today becomes the next weekday", u"- [ ] Standup @today @every(weekday)"_s, at(2026, 3, 6, 10, 0),
         u"- [ ] Standup @when(2026-03-09) @every(weekday)"_s},
        {"a deadline moves alone", u"- [ ] Report @due(2026-03-02) @every(week)"_s, at(2026, 3, 5, 10, 0),
         u"- [ ] Report @due(2026-03-09) @every(week)"_s},
        {"a deadline with @today also gets the next date", u"- [ ] Report @today @due(2026-03-05) @every(week)"_s,
         at(2026, 3, 5, 10, 0), u"- [ ] Report @when(2026-03-12) @due(2026-03-12) @every(week)"_s},
        {"when and deadline move together", u"- [x] a @when(2026-03-02) @due(2026-03-04) @every(week)"_s,
         at(2026, 3, 5, 10, 0), u"- [ ] a @when(2026-03-09) @due(2026-03-11) @every(week)"_s},
        {"a reminder drops @evening", u"- [ ] a @evening @remind(2026-03-05 19:00) @every(day)"_s,
         at(2026, 3, 5, 20, 0), u"- [ ] a @remind(2026-03-06 19:00) @every(day)"_s},
        {"the repeat rule is kept in its written form", u"  * [X] a @every(other week)"_s, at(2026, 3, 5, 10, 0),
         u"  * [ ] a @when(2026-03-19) @every(2 weeks)"_s},
        {"a future date moves one step", u"- [ ] a @when(2026-03-20) @every(week)"_s, at(2026, 3, 5, 10, 0),
         u"- [ ] a @when(2026-03-27) @every(week)"_s},
        {"long overdue", u"- [ ] a @when(2001-01-01) @every(day)"_s, at(2026, 3, 5, 10, 0),
         u"- [ ] a @when(2026-03-06) @every(day)"_s},
        {"long overdue weekly", u"- [ ] a @when(2001-01-01) @every(week)"_s, at(2026, 3, 5, 10, 0),
         u"- [ ] a @when(2026-03-09) @every(week)"_s}, // 2001-01-01 was a Monday
        {"long overdue on weekdays", u"- [ ] a @remind(1999-12-31 07:15) @every(tue, sat)"_s,
         at(2026, 3, 5, 10, 0), u"- [ ] a @remind(2026-03-07 07:15) @every(tue, sat)"_s},
        // Over the daylight-saving changes the time of day of a reminder stays.
        {"reminder into the spring change", u"- [ ] Pill @remind(2026-03-28 08:00) @every(day)"_s,
         at(2026, 3, 28, 9, 0), u"- [ ] Pill @remind(2026-03-29 08:00) @every(day)"_s},
        {"reminder over the autumn change", u"- [ ] Bins @remind(2026-10-20 19:30) @every(week)"_s,
         at(2026, 10, 21, 9, 0), u"- [ ] Bins @remind(2026-10-27 19:30) @every(week)"_s},
        {"ticked on the spring change day", u"- [x] a @today @every(day)"_s, at(2026, 3, 29, 23, 30),
         u"- [ ] a @when(2026-03-30) @every(day)"_s},
        {"ticked late on the autumn change day", u"- [x] a @when(2026-10-24) @every(day)"_s,
         at(2026, 10, 25, 23, 30), u"- [ ] a @when(2026-10-26) @every(day)"_s},
        {"monthly from the 31st", u"- [ ] a @due(2026-01-31) @every(month)"_s, at(2026, 2, 1, 10, 0),
         u"- [ ] a @due(2026-02-28) @every(month)"_s},
        {"no repeat rule", u"- [ ] Stretch @when(2026-03-01)"_s, at(2026, 3, 5, 10, 0), std::nullopt},
        {"an unreadable rule", u"- [ ] Stretch @every(often)"_s, at(2026, 3, 5, 10, 0), std::nullopt},
        {"a rule out of range", u"- [ ] a @every(99999999999 years)"_s, at(2026, 3, 5, 10, 0), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Compares optionals, so a line that should not advance fails if it yields any text, and
        // the other way round.
        EXPECT_EQ(advance(c.line, c.now), c.expected);
    }
}

TEST(TaskMarkers, TogglesOneLine)
{
    const QDateTime now = at(2026, 3, 5, 10, 0);
    struct Case {
        QString line;
        std::optional<QString> expected;
    };
    // Ticking an open repeating to-do leaves its box open and moves the date, from 1 March to 1
    // April, which also puts the markers in the fixed order. Opening a ticked one changes nothing
    // but the box, so its markers keep their order and old date. Lines that are not to-dos give no
    // value, among them one with two spaces after the dash.
    const Case cases[] = {
        {u"- [ ] Pay rent"_s, u"- [x] Pay rent"_s},
        {u"  - [ ] Call"_s, u"  - [x] Call"_s},
        {u"    + [X] done"_s, u"    + [ ] done"_s},
        {u"* [x] Call"_s, u"* [ ] Call"_s},
        {u"- [ ] Pay rent @every(month) @when(2026-03-01)"_s, u"- [ ] Pay rent @when(2026-04-01) @every(month)"_s},
        // a ticked repeating to-do is opened like any other
        {u"- [x] Pay rent @every(month) @when(2026-03-01)"_s, u"- [ ] Pay rent @every(month) @when(2026-03-01)"_s},
        {u"Just text"_s, std::nullopt},
        {u"-  [ ] no"_s, std::nullopt},
        {u""_s, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(TaskMarkers::toggle(c.line, now, berlin()), c.expected);
    }
}

TEST(TaskMarkers, TickingInCrLfAndMixedTextsStaysOnItsLine)
{
    const QDateTime now = at(2026, 3, 5, 10, 0);
    // Each text mixes kinds of line ends or has blank lines, so code that rebuilds a text with a
    // single kind of ending would be caught. The repeating to-dos are all still open, which the
    // last check in the loop relies on.
    const QString texts[] = {
        u"Week\r\n\r\n- [ ] Pay rent @every(month) @when(2026-03-01)\r\n  - [ ] Call Bob\r\n- [x] Done\r\n"_s,
        u"x\n- [ ] a\r\n\r\n- [ ] b @every(day)\n- [x] c\r\nlast"_s,
        u"one\r- [ ] lone CR\n- [ ] two\r\n"_s,
    };
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        const QList<NoteTask> tasks = NoteTask::tasksIn(text, berlin());
        // Without this an empty list would skip the loop and the test would pass without checking
        // anything.
        ASSERT_FALSE(tasks.isEmpty());
        const QList<TextLines::Line> lines = TextLines::split(text);
        // Each round starts from the original text and ticks one to-do, so a failure points to
        // that line alone.
        for (qsizetype i = 0; i < tasks.size(); ++i) {
            const NoteTask &task = tasks[i];
            SCOPED_TRACE(task.key.toStdString());
            // The tick as the store makes it: split, rewrite the numbered line, join.
            QStringList edited = TextLines::texts(text);
            // task.line is the zero-based index of the line, counting blank lines and plain text,
            // and so fits the split list directly.
            const auto ticked = TaskMarkers::toggle(edited[task.line], now, berlin());
            ASSERT_TRUE(ticked);
            edited[task.line] = *ticked;
            // The original split supplies the endings, because the edited list holds only the
            // texts.
            const QString after = TextLines::join(edited, lines);
            // Two ways of putting the line back, joining all lines or replacing one, must give the
            // same text.
            EXPECT_EQ(after, TextLines::replacingLine(text, task.line, *ticked));

            // Every other line, and every line ending, is unchanged byte for byte.
            const QList<TextLines::Line> afterLines = TextLines::split(after);
            // A tick that added or lost a line break would change the count; stopping here also
            // keeps the indexes below in range.
            ASSERT_EQ(afterLines.size(), lines.size());
            for (qsizetype n = 0; n < lines.size(); ++n) {
                // Checked for the ticked line as well: its text may change, its ending may not.
                EXPECT_EQ(afterLines[n].ending(), lines[n].ending());
                if (n != task.line) {
                    EXPECT_EQ(afterLines[n].text, lines[n].text);
                }
            }

            // The same to-do changed, on the same line; the others did not.
            const QList<NoteTask> again = NoteTask::tasksIn(after, berlin());
            ASSERT_EQ(again.size(), tasks.size());
            for (qsizetype k = 0; k < tasks.size(); ++k) {
                EXPECT_EQ(again[k].line, tasks[k].line);
                if (k != i) {
                    EXPECT_EQ(again[k], tasks[k]);
                }
            }
            // An open repeating to-do is not closed by a tick but moved on, so it stays undone and
            // starts after today. A to-do without a rule just flips its box.
            if (task.recurrence) {
                EXPECT_FALSE(again[i].done);
                EXPECT_GT(again[i].startDay(berlin()), berlin().startOfDay(now));
            } else {
                EXPECT_NE(again[i].done, task.done);
            }
        }
    }
}

TEST(TaskMarkers, TickingARepeatingToDoMovesItToItsNextDate)
{
    // 2 March 2026 is a Monday. Ticked on Thursday the 5th, the to-do skips that day although the
    // rule names it, and lands on Monday the 9th.
    const QString text = u"Chores\r\n- [ ] Water plants @every(mon, thu) @when(2026-03-02)\r\n- [ ] Other\r\n"_s;
    const QDateTime now = at(2026, 3, 5, 18, 0); // a Thursday
    // Lines are counted from zero, so 1 is the one after "Chores".
    const auto line = TextLines::line(text, 1);
    ASSERT_TRUE(line);
    const auto ticked = TaskMarkers::toggle(*line, now, berlin());
    ASSERT_TRUE(ticked);
    const QString after = *TextLines::replacingLine(text, 1, *ticked);
    EXPECT_EQ(after, u"Chores\r\n- [ ] Water plants @when(2026-03-09) @every(mon, thu)\r\n- [ ] Other\r\n"_s);
    const NoteTask task = NoteTask::tasksIn(after, berlin()).at(0);
    EXPECT_FALSE(task.done);
    EXPECT_EQ(task.when, at(2026, 3, 9));
    // The moved to-do must leave the due list for the rest of today and come back on its new day.
    EXPECT_FALSE(task.isDueNow(now, berlin()));
    EXPECT_TRUE(task.isDueNow(at(2026, 3, 9, 8, 0), berlin()));
}

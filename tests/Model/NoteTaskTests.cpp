#include "TaskTestSupport.h"

#include "Model/Note.h"
#include "Model/NoteTask.h"
#include "Model/TextLines.h"

#include <gtest/gtest.h>

#include <QUuid>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// The one to-do of a single-line text.
NoteTask only(const QString &line)
{
    const QList<NoteTask> tasks = NoteTask::tasksIn(line, berlin());
    EXPECT_EQ(tasks.size(), 1) << line.toStdString();
    return tasks.value(0);
}

} // namespace

TEST(NoteTask, RecognisesTaskLines)
{
    struct Case {
        QString line;
        bool isTask;
        bool done = false;
        int indent = 0;
        QString key = {};
    };
    const Case cases[] = {
        {u"- [ ] Call the bank"_s, true, false, 0, u"Call the bank"_s},
        {u"  * [x] Done thing"_s, true, true, 2, u"Done thing"_s},
        {u"+ [X] Shout"_s, true, true, 0, u"Shout"_s},
        {u"\t- [ ] tabbed"_s, true, false, 1, u"tabbed"_s},
        {u" \t - [ ] mixed"_s, true, false, 3, u"mixed"_s},
        {u"- [ ]"_s, true, false, 0, u""_s},
        {u"- [x]done"_s, true, true, 0, u"done"_s},
        {u"- [ ]   spaced out \t"_s, true, false, 0, u"spaced out"_s},
        {u"-[ ] a"_s, false},
        {u"-  [ ] a"_s, false},
        {u"1. [ ] a"_s, false},
        {u"- [-] a"_s, false},
        {u"- [] a"_s, false},
        {u"- [ a"_s, false},
        {u"a - [ ] b"_s, false},
        {u"\u00A0- [ ] nbsp is no indent"_s, false},
        {u"- [ ] a\r"_s, true, false, 0, u"a"_s}, // a lone CR at the end is trimmed with the text
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const auto task = NoteTask::fromLine(4, c.line, berlin());
        ASSERT_EQ(task.has_value(), c.isTask);
        if (!task) {
            EXPECT_TRUE(NoteTask::tasksIn(c.line, berlin()).isEmpty());
            continue;
        }
        EXPECT_EQ(task->line, 4);
        EXPECT_EQ(task->done, c.done);
        EXPECT_EQ(task->indent, c.indent);
        EXPECT_EQ(task->key, c.key);
        EXPECT_EQ(task->depth, 0);
        EXPECT_FALSE(task->parentLine);
    }
    EXPECT_TRUE(NoteTask::tasksIn(u"no boxes here\n- ( ) x"_s, berlin()).isEmpty());
}

TEST(NoteTask, ReadsMarkersKeyAndText)
{
    {
        const NoteTask t = only(u"- [ ] Pay @due(2026-12-01) rent"_s);
        EXPECT_EQ(t.key, u"Pay rent"_s);
        EXPECT_EQ(t.text, u"Pay rent"_s);
        EXPECT_EQ(t.due, at(2026, 12, 1));
        EXPECT_FALSE(t.when);
        EXPECT_FALSE(t.remind);
    }
    {
        const NoteTask t = only(u"- [ ] **Call** the `bank` @today"_s);
        EXPECT_EQ(t.key, u"**Call** the `bank`"_s);
        EXPECT_EQ(t.text, u"Call the bank"_s);
        EXPECT_TRUE(t.isToday);
    }
    {
        const NoteTask t = only(u"- [ ] __a__ ~~b~~ ==c== `d`"_s);
        EXPECT_EQ(t.text, u"a b c d"_s);
    }
    EXPECT_EQ(only(u"- [ ] a @when(2026-12-01 09:30)"_s).when, at(2026, 12, 1, 9, 30));
    EXPECT_EQ(only(u"- [ ] a @remind(2026-12-01)"_s).remind, at(2026, 12, 1));
    EXPECT_EQ(only(u"- [ ] a @remind( 2026-12-01 18:05 )"_s).remind, at(2026, 12, 1, 18, 5));
    // The later marker of a kind wins, also when it cannot be read.
    EXPECT_FALSE(only(u"- [ ] a @when(2026-12-01) @when(soon)"_s).when);
    EXPECT_EQ(only(u"- [ ] a @when(soon) @when(2026-12-01)"_s).when, at(2026, 12, 1));
    {
        const NoteTask t = only(u"- [ ] Stretch @every(day) @evening @someday"_s);
        EXPECT_EQ(t.recurrence, Recurrence::daily());
        EXPECT_TRUE(t.isEvening);
        EXPECT_TRUE(t.isSomeday);
        EXPECT_FALSE(t.isToday);
        EXPECT_EQ(t.key, u"Stretch"_s);
    }
    {
        // Unreadable markers are removed from the text and give no value.
        const NoteTask t = only(u"- [ ] Plan @when(friday) trip @every(often)"_s);
        EXPECT_EQ(t.key, u"Plan trip"_s);
        EXPECT_FALSE(t.when);
        EXPECT_FALSE(t.recurrence);
    }
    {
        // Markers stand anywhere, lower case only, and bare words end at a word boundary.
        const NoteTask t = only(u"- [ ] x@today @Today @todays @evening!"_s);
        EXPECT_TRUE(t.isToday);
        EXPECT_TRUE(t.isEvening);
        EXPECT_EQ(t.key, u"x @Today @todays!"_s);
    }
    {
        // An argument cannot hold ")".
        const NoteTask t = only(u"- [ ] a @due(2026-12-01)) b"_s);
        EXPECT_EQ(t.due, at(2026, 12, 1));
        EXPECT_EQ(t.key, u"a) b"_s);
    }
    {
        // Read from a whole line, markers anywhere in it count.
        const NoteTask t(0, u"  - [x] Rent @remind(2026-03-01 09:00) @every(month)"_s, false, 0, berlin());
        EXPECT_EQ(t.remind, at(2026, 3, 1, 9, 0));
        EXPECT_EQ(t.recurrence, Recurrence::monthly());
        EXPECT_EQ(t.key, u"- [x] Rent"_s);
        EXPECT_FALSE(t.done);
    }
}

TEST(NoteTask, MarkerDatesOnDaylightSavingChangeDays)
{
    EXPECT_EQ(only(u"- [ ] a @when(2026-03-29)"_s).when, utc(2026, 3, 28, 23, 0));
    EXPECT_EQ(only(u"- [ ] a @when(2026-10-25)"_s).when, utc(2026, 10, 24, 22, 0));
    EXPECT_EQ(only(u"- [ ] a @remind(2026-03-29 09:00)"_s).remind, utc(2026, 3, 29, 7, 0));
    EXPECT_EQ(only(u"- [ ] a @remind(2026-10-25 09:00)"_s).remind, utc(2026, 10, 25, 8, 0));
    // In the spring gap: moved forward by the gap.
    EXPECT_EQ(only(u"- [ ] a @remind(2026-03-29 02:30)"_s).remind, utc(2026, 3, 29, 1, 30));
    // Repeated in autumn: the first occurrence.
    EXPECT_EQ(only(u"- [ ] a @remind(2026-10-25 02:30)"_s).remind, utc(2026, 10, 25, 0, 30));
    // Not a date at all.
    EXPECT_FALSE(only(u"- [ ] a @due(2026-02-30)"_s).due);
    EXPECT_FALSE(only(u"- [ ] a @remind(2026-12-01 24:00)"_s).remind);
    EXPECT_FALSE(only(u"- [ ] a @remind(2026-12-01 9)"_s).remind);
    EXPECT_FALSE(only(u"- [ ] a @due(01.12.2026)"_s).due);
}

TEST(NoteTask, NestsTasksByIndentation)
{
    const QString text = u"- [ ] A\n    - [ ] B\n\t- [ ] C\n  - [ ] D"_s;
    const QList<NoteTask> tasks = NoteTask::tasksIn(text, berlin());
    ASSERT_EQ(tasks.size(), 4);
    EXPECT_EQ(tasks[0].depth, 0);
    EXPECT_FALSE(tasks[0].parentLine);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(tasks[i].parentLine, 0) << i;
        EXPECT_EQ(tasks[i].depth, 1) << i;
        EXPECT_EQ(tasks[i].line, i);
    }
    EXPECT_EQ(tasks[1].indent, 4);
    EXPECT_EQ(tasks[2].indent, 1);
    EXPECT_EQ(tasks[3].indent, 2);

    struct Case {
        QString text;
        QList<std::optional<int>> parents;
        QList<int> depths;
    };
    const Case cases[] = {
        // a blank line keeps the nesting, an unindented line ends it, an indented one keeps it
        {u"- [ ] A\n\n  - [ ] B"_s, {std::nullopt, 0}, {0, 1}},
        {u"- [ ] A\n \t \n  - [ ] B"_s, {std::nullopt, 0}, {0, 1}},
        {u"- [ ] A\nNotes\n  - [ ] B"_s, {std::nullopt, std::nullopt}, {0, 0}},
        {u"- [ ] A\n- plain bullet\n  - [ ] B"_s, {std::nullopt, std::nullopt}, {0, 0}},
        {u"- [ ] A\n  more text\n  - [ ] B"_s, {std::nullopt, 0}, {0, 1}},
        // deeper chains and siblings
        {u"- [ ] A\n  - [ ] B\n    - [ ] C\n  - [x] D\n- [ ] E"_s,
         {std::nullopt, 0, 1, 0, std::nullopt},
         {0, 1, 2, 1, 0}},
        // the first task may itself be indented
        {u"  - [ ] A\n- [ ] B\n  - [ ] C"_s, {std::nullopt, std::nullopt, 1}, {0, 0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QList<NoteTask> got = NoteTask::tasksIn(c.text, berlin());
        ASSERT_EQ(got.size(), c.parents.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].parentLine, c.parents[i]) << i;
            EXPECT_EQ(got[i].depth, c.depths[i]) << i;
        }
    }
}

TEST(NoteTask, LineNumbersFollowTheOneLineRuleInCrLfAndMixedTexts)
{
    struct Case {
        QString text;
        QList<int> lines;
        QStringList keys;
    };
    const Case cases[] = {
        {u"- [ ] a\r\n- [x] b\r\n"_s, {0, 1}, {u"a"_s, u"b"_s}},
        {u"Title\r\n\r\n- [ ] a @today\r\n  - [ ] b\r\n"_s, {2, 3}, {u"a"_s, u"b"_s}},
        {u"x\n- [ ] a\r\n\r\n- [ ] b\n- [ ] c"_s, {1, 3, 4}, {u"a"_s, u"b"_s, u"c"_s}},
        {u"x\r- [ ] a\n- [ ] b"_s, {1}, {u"b"_s}}, // a lone CR is no line break
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QList<NoteTask> tasks = NoteTask::tasksIn(c.text, berlin());
        ASSERT_EQ(tasks.size(), c.lines.size());
        const QStringList lines = TextLines::texts(c.text);
        for (qsizetype i = 0; i < tasks.size(); ++i) {
            EXPECT_EQ(tasks[i].line, c.lines[i]);
            EXPECT_EQ(tasks[i].key, c.keys[i]);
            // The numbered line is the task's own line.
            EXPECT_EQ(NoteTask::fromLine(tasks[i].line, lines[tasks[i].line], berlin())->key, tasks[i].key);
        }
    }
    // Nesting reads the same whatever the line endings.
    const auto crlf = NoteTask::tasksIn(u"- [ ] A\r\n\r\n  - [ ] B\r\n"_s, berlin());
    const auto lf = NoteTask::tasksIn(u"- [ ] A\n\n  - [ ] B\n"_s, berlin());
    EXPECT_EQ(crlf, lf);
}

// A task line inside a fenced code block is an example, not a to-do; the
// blocks are the tag parser's: a "```" line starts one, the first later line of
// "```" and blanks ends it, an unclosed one runs to the end of the text.
TEST(NoteTask, LinesInFencedCodeAreNoTasks)
{
    struct Case {
        const char *what;
        QString text;
        QList<int> lines; // the to-dos' lines
    };
    const Case cases[] = {
        {"a block of to-dos", u"```md\n- [ ] example\n- [x] done\n```"_s, {}},
        {"after the closing fence", u"```\n- [ ] in\n```  \n- [ ] after"_s, {3}},
        {"before and after", u"- [ ] a\n```\n- [ ] in\n```\n- [ ] b"_s, {0, 4}},
        {"an unclosed block runs to the end", u"- [ ] a\n```sh\n- [ ] in\n\n- [ ] still in"_s, {0}},
        {"CR LF endings", u"```\r\n- [ ] in\r\n```\r\n- [ ] out\r\n"_s, {3}},
        {"two blocks", u"```\n- [ ] 1\n```\n- [ ] x\n```\n- [ ] 2\n```\n- [ ] y"_s, {3, 7}},
        {"a closing fence with text is none", u"```\n```js\n- [ ] in"_s, {}},
        {"tildes make a block", u"~~~\n- [ ] a\n~~~"_s, {}},
        {"a fence indented up to three spaces makes a block", u"  ```\n- [ ] a\n  ```"_s, {}},
        {"four spaces make no fence", u"    ```\n- [ ] a\n    ```"_s, {1}},
        {"a block in a quote", u"> ```\n> - [ ] a\n> ```\n- [ ] b"_s, {3}},
        {"backticks inside a line make no block", u"see ```\n- [ ] a"_s, {1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QList<int> lines;
        for (const NoteTask &task : NoteTask::tasksIn(c.text, berlin())) lines.append(task.line);
        EXPECT_EQ(lines, c.lines);
        // The store's to-do operations ask line by line.
        const qsizetype count = TextLines::texts(c.text).size();
        for (int line = 0; line < count; ++line) {
            if (!NoteTask::fromLine(line, TextLines::line(c.text, line).value(), berlin())) continue;
            EXPECT_EQ(NoteTask::isInCode(c.text, line), !c.lines.contains(line)) << line;
        }
        EXPECT_FALSE(NoteTask::isInCode(c.text, int(count)));
        EXPECT_FALSE(NoteTask::isInCode(c.text, -1));
    }

    // Code ends the nesting like any text at the margin.
    const QList<NoteTask> tasks = NoteTask::tasksIn(u"- [ ] A\n```\n  - [ ] x\n```\n  - [ ] B"_s, berlin());
    ASSERT_EQ(tasks.size(), 2);
    EXPECT_FALSE(tasks[1].parentLine);
}

TEST(NoteTask, DueNowAndStartDay)
{
    const QDateTime now = at(2026, 3, 5, 10, 0);
    struct Case {
        QString line;
        bool dueNow;
    };
    const Case cases[] = {
        {u"- [ ] a @today"_s, true},
        {u"- [ ] a @evening"_s, true},
        {u"- [ ] a @someday"_s, false},
        {u"- [ ] a"_s, false},
        {u"- [ ] a @every(day)"_s, false},
        {u"- [ ] a @remind(2026-03-04 23:00)"_s, true},
        {u"- [ ] a @remind(2026-03-05 18:00)"_s, true}, // the start of its day is today
        {u"- [ ] a @remind(2026-03-06 00:00)"_s, false},
        {u"- [ ] a @when(2026-03-05)"_s, true},
        {u"- [ ] a @when(2026-03-06)"_s, false},
        {u"- [ ] a @when(2026-03-01)"_s, true},
        // the reminder goes before the when date
        {u"- [ ] a @when(2026-03-01) @remind(2026-03-07 09:00)"_s, false},
        // the due date itself is compared, not the start of its day
        {u"- [ ] a @due(2026-03-05)"_s, true},
        {u"- [ ] a @due(2026-03-04)"_s, true},
        {u"- [ ] a @due(2026-03-06)"_s, false},
        {u"- [ ] a @someday @due(2026-03-01)"_s, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(only(c.line).isDueNow(now, berlin()), c.dueNow);
    }
    // On the change days the day starts at local midnight.
    EXPECT_TRUE(only(u"- [ ] a @when(2026-03-29)"_s).isDueNow(at(2026, 3, 29, 0, 0), berlin()));
    EXPECT_FALSE(only(u"- [ ] a @when(2026-03-29)"_s).isDueNow(at(2026, 3, 28, 23, 59), berlin()));
    EXPECT_TRUE(only(u"- [ ] a @when(2026-10-25)"_s).isDueNow(at(2026, 10, 25, 0, 0), berlin()));
    EXPECT_FALSE(only(u"- [ ] a @when(2026-10-26)"_s).isDueNow(at(2026, 10, 25, 23, 59), berlin()));

    EXPECT_EQ(only(u"- [ ] a @when(2026-03-01 15:00) @remind(2026-03-07 09:00)"_s).startDay(berlin()),
              at(2026, 3, 7));
    EXPECT_EQ(only(u"- [ ] a @when(2026-03-01 15:00)"_s).startDay(berlin()), at(2026, 3, 1));
    EXPECT_EQ(only(u"- [ ] a @remind(2026-10-25 23:00)"_s).startDay(berlin()), utc(2026, 10, 24, 22, 0));
    EXPECT_FALSE(only(u"- [ ] a @due(2026-03-01)"_s).startDay(berlin()));
}

TEST(NoteTask, OwnSchedule)
{
    EXPECT_FALSE(only(u"- [ ] a"_s).hasOwnSchedule());
    EXPECT_FALSE(only(u"- [ ] a @every(week)"_s).hasOwnSchedule());
    for (const QString &line : {u"- [ ] a @today"_s, u"- [ ] a @evening"_s, u"- [ ] a @someday"_s,
                                u"- [ ] a @when(2026-01-01)"_s, u"- [ ] a @remind(2026-01-01 10:00)"_s,
                                u"- [ ] a @due(2026-01-01)"_s})
        EXPECT_TRUE(only(line).hasOwnSchedule()) << line.toStdString();
}

TEST(NoteTask, KeyedFormRoundTrips)
{
    const QList<NoteTask> tasks = NoteTask::tasksIn(
        u"- [ ] A @today @every(mon, thu)\n  - [x] B @when(2026-03-29) @remind(2026-10-25 02:30) @due(2026-12-01)"_s,
        berlin());
    ASSERT_EQ(tasks.size(), 2);
    for (const NoteTask &t : tasks) EXPECT_EQ(NoteTask::decoded(t.encoded()), t);

    const QVariantMap a = tasks[0].encoded();
    EXPECT_EQ(QSet<QString>(a.keyBegin(), a.keyEnd()),
              (QSet<QString>{u"line"_s, u"text"_s, u"key"_s, u"done"_s, u"indent"_s, u"isToday"_s, u"isEvening"_s,
                             u"isSomeday"_s, u"depth"_s, u"recurrence"_s}));
    const QVariantMap b = tasks[1].encoded();
    EXPECT_EQ(b.value(u"parentLine"_s).toInt(), 0);
    EXPECT_EQ(b.value(u"when"_s).toDateTime(), utc(2026, 3, 28, 23, 0));

    // Missing optional keys and null values read as absent.
    QVariantMap nulls = a;
    nulls.insert(u"when"_s, QVariant());
    nulls.insert(u"parentLine"_s, QVariant::fromValue(nullptr));
    EXPECT_EQ(NoteTask::decoded(nulls), tasks[0]);

    // A missing required key, or a value of the wrong type, fails.
    for (const QString &key : {u"line"_s, u"text"_s, u"key"_s, u"done"_s, u"indent"_s, u"isToday"_s,
                               u"isEvening"_s, u"isSomeday"_s, u"depth"_s}) {
        QVariantMap missing = b;
        missing.remove(key);
        EXPECT_EQ(NoteTask::decoded(missing), std::nullopt) << key.toStdString();
    }
    QVariantMap wrong = b;
    wrong.insert(u"done"_s, 1);
    EXPECT_EQ(NoteTask::decoded(wrong), std::nullopt);
    wrong = b;
    wrong.insert(u"due"_s, u"2026-12-01"_s);
    EXPECT_EQ(NoteTask::decoded(wrong), std::nullopt);
    wrong = b;
    wrong.insert(u"recurrence"_s, u"week"_s);
    EXPECT_EQ(NoteTask::decoded(wrong), std::nullopt);
    EXPECT_EQ(NoteTask::decoded(QVariant(u"x"_s)), std::nullopt);
}

TEST(NoteTask, EqualTasksHashEqually)
{
    const NoteTask a = only(u"- [ ] a @when(2026-03-01) @every(week)"_s);
    NoteTask b = only(u"- [ ] a @when(2026-03-01) @every(week)"_s);
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // The same instant in another zone is the same date.
    b.when = b.when->toUTC();
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.depth = 1;
    EXPECT_NE(a, b);
    EXPECT_EQ(QSet<NoteTask>({a, only(u"- [ ] a @when(2026-03-01) @every(week)"_s)}).size(), 1);
}

// A note reads its to-dos with the fenced blocks it has already found and
// looks the user's calendar up only for a to-do with a marker: the result
// must be the one the plain reader gives in the user's calendar.
TEST(NoteTask, NoteReadsTheSameToDosAsThePlainReader)
{
    const QStringList texts = {
        u"- [ ] plain\n- [x] done"_s,
        u"- [ ] call @due(2026-03-29 02:30)\n  - [ ] child @remind(2026-10-25 02:30) @every(week)"_s,
        u"# Title #tag\n```\n- [ ] in code @today\n```\n- [ ] after code @when(2026-01-05)"_s,
        u"> ```\n> - [ ] quoted code\n- [ ] out @someday\n~~~\n- [ ] open fence @due(2026-02-01)"_s,
        u"no boxes [here] @due(2026-02-01)"_s,
        u"- [ ] a\r\n\r\n  - [ ] b @due(2026-13-01)\r\n"_s,
    };
    for (const QString &text : texts) {
        const Note note(QUuid::createUuid(), text, QDateTime(), std::nullopt, std::nullopt);
        EXPECT_EQ(note.tasks(), NoteTask::tasksIn(text, Calendar::current())) << text.toStdString();
    }
}

#include "Todos/TodoTestSupport.h"

#include "Todos/TodoItem.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace wenk;
using namespace wenk::test;

namespace {

// What the rows of a list show: each row's text and level.
QStringList shown(const QList<TodoItem> &rows)
{
    QStringList out;
    // A child one level down reads "B 1", so one list of strings checks order and nesting
    // together.
    for (const TodoItem &row : rows) out.append(row.task.key + u' ' + QString::number(row.level));
    return out;
}

QString dayMarker(const Calendar &calendar, const QDateTime &d) { return calendar.day(d).toString(Qt::ISODate); }

// The one section that lists the note's only to-do.
QString sectionOf(const TodoGroups &groups, const QDateTime &now, const Calendar &calendar)
{
    // Looks at all the sections instead of stopping at the first match, so a to-do listed twice
    // gives "today, evening" and fails the comparison. A to-do in none of them gives an empty
    // string.
    QStringList found;
    if (!groups.today(now, calendar).isEmpty()) found.append(u"today"_s);
    if (!groups.evening(now, calendar).isEmpty()) found.append(u"evening"_s);
    for (const auto &[day, rows] : groups.upcoming(now, calendar))
        found.append(u"upcoming "_s + dayMarker(calendar, day) + u' ' + QString::number(rows.size()));
    if (!groups.someday(now, calendar).isEmpty()) found.append(u"someday"_s);
    if (!groups.byNote(now, calendar).isEmpty()) found.append(u"by note"_s);
    return found.join(u", "_s);
}

const QString nested = u"- [ ] A\n  - [ ] B\n    - [x] C\n"_s;

} // namespace

TEST(TodoItem, CollectCountsProgressDoneAndScheduleUpTheTree)
{
    const Note note(QUuid::createUuid(), nested + u"- [x] D @today\n  - [ ] E\n- [ ] F @due(2026-12-20)\n  - [ ] G\n"_s
                                              u"    - [ ] H @when(2026-12-24)\n      - [ ] I @every(week)\n"_s,
                    QDateTime::currentDateTime());
    const TodoGroups groups = TodoItem::collect({note, Note(QUuid::createUuid(), u"no tasks"_s, {})});
    ASSERT_EQ(groups.items.size(), 9);
    const auto row = [&](int line) { return *groups.row(note.id, line); };
    // Progress counts the whole tree below a row, not just its direct children: under A are B,
    // open, and C, ticked, so 1 of 2. C has nothing below it and therefore no progress at all,
    // rather than 0 of 0.
    EXPECT_EQ(row(0).progress, (TodoItem::Progress{1, 2}));
    EXPECT_EQ(row(1).progress, (TodoItem::Progress{1, 1}));
    EXPECT_FALSE(row(2).progress);
    EXPECT_EQ(groups.children.value(note.id).value(0), QList<int>{1});
    EXPECT_EQ(groups.children.value(note.id).value(1), QList<int>{2});
    // A ticked parent finishes what is under it; a ticked child leaves its parent open.
    EXPECT_FALSE(row(1).isDone);
    EXPECT_TRUE(row(2).isDone);
    EXPECT_TRUE(row(4).isDone);
    // The nearest scheduled to-do above schedules a row; its own date wins;
    // a repeat rule alone schedules nothing.
    EXPECT_EQ(row(6).schedule.line, 5);
    EXPECT_EQ(row(7).schedule.line, 7);
    EXPECT_EQ(row(8).schedule.line, 7);
    EXPECT_EQ(row(5).schedule.line, 5);
    EXPECT_EQ(row(2).id(), note.id.toString(QUuid::WithoutBraces).toUpper() + u"#2"_s);
    EXPECT_TRUE(TodoItem::collect({}).items.isEmpty());
}

TEST(TodoItem, NoteKeyIsTheUpperCaseIdentifierText)
{
    // The null identifier and the all-f one are the two extremes, and the others mix digits with
    // letters that the upper-casing has to change.
    const QList<QUuid> ids{QUuid(), QUuid(u"{6f1c2a1e-0000-4000-8000-00000000abcd}"_s),
                           QUuid(u"{ffffffff-ffff-ffff-ffff-ffffffffffff}"_s),
                           QUuid(u"{0a1b2c3d-4e5f-6789-abcd-ef0123456789}"_s), QUuid::createUuid()};
    for (const QUuid &id : ids)
        EXPECT_EQ(TodoItem::noteKey(id), id.toString(QUuid::WithoutBraces).toUpper()) << id.toString().toStdString();
}

TEST(TodoItem, NestedPutsRowsUnderTheirParentsAndTickedOnesUnderOpenParents)
{
    const Note note(QUuid::createUuid(), nested, QDateTime::currentDateTime());
    const TodoGroups groups = TodoItem::collect({note});
    const auto row = [&](int line) { return *groups.row(note.id, line); };
    struct Case {
        QList<int> lines;
        QStringList expected;
    };
    // The first case hands the rows over in reverse and still gets tree order. In the second, B
    // comes without A and so becomes a top row at level 0. In the third, C stays out because its
    // parent B is open and was not handed over.
    const Case cases[] = {
        {{1, 0}, {u"A 0"_s, u"B 1"_s, u"C 2"_s}},
        {{1}, {u"B 0"_s, u"C 1"_s}},
        {{0}, {u"A 0"_s}},
    };
    for (const Case &c : cases) {
        QList<TodoItem> rows;
        for (int line : c.lines) rows.append(row(line));
        EXPECT_EQ(shown(groups.nested(rows)), c.expected) << c.lines.size();
    }
}

// The same schedule lands in the same section in both zones, on an ordinary
// day and on the days their clocks change.
TEST(TodoGroups, SectionsInBothZonesAndOnDaylightSavingDays)
{
    struct Day {
        const char *zone;
        int y, m, d;
    };
    // For each zone: an ordinary day, the spring day of 23 hours and the autumn day of 25 hours.
    const Day days[] = {
        {"Europe/Berlin", 2026, 12, 16},   {"Europe/Berlin", 2026, 3, 29},   {"Europe/Berlin", 2026, 10, 25},
        {"America/New_York", 2026, 12, 16}, {"America/New_York", 2026, 3, 8}, {"America/New_York", 2026, 11, 1},
    };
    for (const Day &day : days) {
        const Calendar calendar = zone(day.zone);
        const QDateTime now = localAt(calendar, day.y, day.m, day.d, 10, 0);
        const QDate today = calendar.day(now);
        const QString t = today.toString(Qt::ISODate);
        // Adding days to a QDate counts calendar days, so the length of the day in hours doesn't
        // matter.
        const QString tomorrow = today.addDays(1).toString(Qt::ISODate);
        const QString yesterday = today.addDays(-1).toString(Qt::ISODate);
        struct Case {
            QString line;
            QString section;
        };
        // The evening starts at exactly 18:00, so 17:59 is still today. Explicit @today and
        // @evening win over a later date, a missed reminder falls back to today whatever its hour,
        // and a date wins over @someday.
        const Case cases[] = {
            {u"- [ ] a @remind("_s + t + u" 18:00)"_s, u"evening"_s},
            {u"- [ ] a @remind("_s + t + u" 17:59)"_s, u"today"_s},
            {u"- [ ] a @today @remind("_s + tomorrow + u" 19:00)"_s, u"today"_s},
            {u"- [ ] a @remind("_s + yesterday + u" 19:00)"_s, u"today"_s},
            {u"- [ ] a @due("_s + tomorrow + u")"_s, u"upcoming "_s + tomorrow + u" 1"_s},
            {u"- [ ] a @evening @when("_s + tomorrow + u")"_s, u"evening"_s},
            {u"- [ ] a @someday"_s, u"someday"_s},
            {u"- [ ] a @someday @when("_s + tomorrow + u")"_s, u"upcoming "_s + tomorrow + u" 1"_s},
            {u"- [ ] a"_s, u"by note"_s},
            {u"- [x] a @today"_s, QString()},
        };
        for (const Case &c : cases) {
            const TodoGroups groups = TodoItem::collect({noteIn(calendar, c.line, now)});
            EXPECT_EQ(sectionOf(groups, now, calendar), c.section) << day.zone << ' ' << t.toStdString() << ": "
                                                                   << c.line.toStdString();
        }
    }
}

TEST(TodoGroups, SectionOrderAndGrouping)
{
    const Calendar calendar = zone("America/New_York");
    const QDateTime now = localAt(calendar, 2026, 12, 16, 10, 0);
    const QUuid low(u"{10000000-0000-0000-0000-000000000000}"_s);
    const QUuid high(u"{F0000000-0000-0000-0000-000000000000}"_s);
    // Equal reminders sort by the note's identifier text, then by line; a
    // row with only a start date comes first.
    const Note second = noteIn(calendar, u"- [ ] z @remind(2026-12-16 09:00)\n- [ ] y @remind(2026-12-16 09:00)\n"_s,
                               now.addDays(-3), high);
    // The older note, with the higher identifier, is passed to collect before this one, so the
    // expected order can't come from the input order.
    const Note first = noteIn(calendar, u"- [ ] x @remind(2026-12-16 09:00)\n- [ ] w @when(2026-12-16)\n"_s
                                        u"- [ ] loose\n- [x] done\n  - [x] under done\n"_s,
                              now.addDays(-1), low);
    const Note plain = noteIn(calendar, u"- [ ] other\n- [ ] ticked under\n  - [x] sub\n"_s, now, QUuid::createUuid());
    const TodoGroups groups = TodoItem::collect({second, first, plain});
    // w has only a start date and leads. x, z and y share 09:00: x is in the note with the lower
    // identifier, and z stands on the line before y, so the order isn't alphabetical either.
    EXPECT_EQ(shown(groups.today(now, calendar)), (QStringList{u"w 0"_s, u"x 0"_s, u"z 0"_s, u"y 0"_s}));

    // By note: newest note first; a ticked sub-to-do shows under its open parent.
    const auto byNote = groups.byNote(now, calendar);
    // Three notes went in, but both to-dos of the second have reminders, which leaves it nothing
    // to list here.
    ASSERT_EQ(byNote.size(), 2);
    EXPECT_EQ(byNote[0].first.id, plain.id);
    EXPECT_EQ(shown(byNote[0].second), (QStringList{u"other 0"_s, u"ticked under 0"_s, u"sub 1"_s}));
    // Three rows are shown, but the ticked sub doesn't count as open.
    EXPECT_EQ(TodoItem::openCount(byNote[0].second), 2);
    EXPECT_EQ(shown(byNote[1].second), QStringList{u"loose 0"_s});

    // Completed: only the top of a finished block, newest note first.
    EXPECT_EQ(shown(groups.completed()), (QStringList{u"sub 0"_s, u"done 0"_s}));
}

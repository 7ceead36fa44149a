/*
 * Follows reminders from a source to the imported lists. ReminderConversion turns one
 * SourceReminder into an ImportedReminder, settling its day, time, location and repeat rule;
 * RemindersReader::load then asks a ReminderSource for lists and reminders, sorts them, prefixes
 * identifiers and hangs subtasks below their parents. FakeSource and PartSource answer from memory
 * and record what they were asked, so the tests can also check which calls were not made. The
 * final tests join several sources into one and pick the sources by settings, where the desktop's
 * source is registered through a static call and has to be removed again.
 */
#include "RemindersImport/ReminderConversion.h"
#include "RemindersImport/RemindersReader.h"
#include "RemindersImport/ReminderSources.h"
#include "Platform/IcsFolderSource.h"
#include "Platform/Defaults.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

// A fixed zone keeps the results independent of the machine's own. The days used in March 2025 lie
// before the change to summer time, so Berlin is one hour ahead of UTC throughout.
const Calendar berlin(QTimeZone("Europe/Berlin"));

QDateTime at(int d, int h, int m = 0, int s = 0)
{
    return berlin.moment(QDate(2025, 3, d), QTime(h, m, s));
}

SourceAlarm absolute(const QDateTime &when)
{
    SourceAlarm a;
    a.absoluteDate = when;
    return a;
}

// Negative seconds lie before the reference moment, which is the due date, or the start when there
// is no due date, unless the alarm is tied to the start explicitly.
SourceAlarm relative(qint64 seconds, SourceAlarm::Related related = SourceAlarm::Related::anchor)
{
    SourceAlarm a;
    a.relativeOffset = seconds;
    a.related = related;
    return a;
}

// Without a title the place is unnamed, which the conversion has to put into words itself.
SourceAlarm place(SourceAlarm::Proximity proximity, std::optional<QString> title)
{
    SourceAlarm a;
    a.hasLocation = true;
    a.proximity = proximity;
    a.locationTitle = std::move(title);
    return a;
}

// Without a time the reminder is due on the day as a whole. The zone stays unset, so a time is
// read in the calendar given to the conversion.
SourceReminder dueOn(int day, std::optional<QTime> time = std::nullopt)
{
    SourceReminder r;
    r.id = u"r"_s;
    r.title = u"T"_s;
    r.due = SourceDate{QDate(2025, 3, day), time, std::nullopt};
    return r;
}

} // namespace

// A due date with a time supplies the time, even if an alert comes earlier. A due date without one
// gives way to the earliest alert, and the day is then left empty. Alerts at other moments than
// the chosen one are counted as extra.
TEST(ReminderConversion, DayTimeAndAlerts)
{
    struct Case {
        const char *name;
        SourceReminder source;
        std::optional<QDateTime> day;
        std::optional<QDateTime> time;
        int extra;
    };
    SourceReminder oneAlert = dueOn(14);
    oneAlert.alarms = {absolute(at(14, 9))};
    SourceReminder twoAlerts = dueOn(14);
    twoAlerts.alarms = {absolute(at(14, 9)), absolute(at(14, 8))};
    SourceReminder atDue = dueOn(14, QTime(14, 0));
    // The first two fall within a minute of 14:00 and count as the due moment itself. The third,
    // at 13:59, is the one extra alert, and being earlier doesn't make it the reminder's time.
    atDue.alarms = {relative(0), relative(-59), relative(-60)};
    SourceReminder noDue;
    // An offset without a due or start date can't be turned into a moment, so it is dropped and
    // not counted as extra either.
    noDue.alarms = {relative(-600)};
    SourceReminder noDueAbsolute;
    noDueAbsolute.alarms = {relative(-600), absolute(at(2, 7))};
    SourceReminder startOnly;
    startOnly.start = SourceDate{QDate(2025, 3, 3), QTime(9, 30), std::nullopt};
    // Counted from the start, this is 9:15. The start has a time of its own, so 9:30 stays and the
    // alert becomes the extra one.
    startOnly.alarms = {relative(-15 * 60)};
    SourceReminder utc = dueOn(14, QTime(12, 0));
    // 12:00 in UTC is expected as 13:00 in Berlin.
    utc.due->zone = QTimeZone::utc();
    SourceReminder relatedEnd;
    relatedEnd.start = SourceDate{QDate(2025, 3, 3), QTime(9, 0), std::nullopt};
    relatedEnd.due = SourceDate{QDate(2025, 3, 5), std::nullopt, std::nullopt};
    // An hour before the start on the 3rd is 8:00 that day. Counted from the due date it would
    // fall on the 4th, at 23:00. As the due date has no time, this alert takes its place.
    relatedEnd.alarms = {relative(-3600, SourceAlarm::Related::start)};
    SourceReminder located = dueOn(14, QTime(10, 0));
    // The one extra is the alert at 12:00, two hours after the due time; the place adds nothing to
    // the count.
    located.alarms = {place(SourceAlarm::Proximity::leaving, u"Office"_s), absolute(at(14, 12))};

    const Case cases[] = {
        {"a day alone", dueOn(14), at(14, 0), std::nullopt, 0},
        {"one alert replaces the day", oneAlert, std::nullopt, at(14, 9), 0},
        {"the earliest of two alerts", twoAlerts, std::nullopt, at(14, 8), 1},
        {"59 s is the same moment, 60 s is not", atDue, std::nullopt, at(14, 14), 1},
        {"relative alerts need an anchor", noDue, std::nullopt, std::nullopt, 0},
        {"an absolute alert without a due date", noDueAbsolute, std::nullopt, at(2, 7), 0},
        {"the start date serves as due date", startOnly, std::nullopt, at(3, 9, 30), 1},
        {"a time in UTC", utc, std::nullopt, at(14, 13), 0},
        {"an alert counted from the start", relatedEnd, std::nullopt, at(3, 8), 0},
        {"location alerts add no alert date", located, std::nullopt, at(14, 10), 1},
    };
    for (const Case &c : cases) {
        const ImportedReminder r = ReminderConversion::importedReminder(c.source, berlin);
        EXPECT_EQ(r.day, c.day) << c.name;
        EXPECT_EQ(r.time, c.time) << c.name;
        EXPECT_EQ(r.extraAlerts, c.extra) << c.name;
    }
}

TEST(ReminderConversion, LocationsAndPlainFields)
{
    SourceReminder s;
    s.id = u"x"_s;
    s.notes = u"n"_s;
    s.url = QUrl(u"https://example.org"_s);
    s.completed = true;
    s.priority = 9;
    s.categories = {u"Home Office"_s};
    s.alarms = {place(SourceAlarm::Proximity::leaving, u"Office"_s)};
    ImportedReminder r = ReminderConversion::importedReminder(s, berlin);
    // A missing title passes through as empty. "Untitled" is put in later, when the to-do line is
    // written.
    EXPECT_EQ(r.title, QString());
    EXPECT_EQ(r.location, u"Leaving: Office"_s);
    EXPECT_TRUE(r.done);
    EXPECT_EQ(r.priority, 9);
    // Tags keep their spaces here; the underscore form is made by ReminderMarkdown::tagName.
    EXPECT_EQ(r.tags, QStringList{u"Home Office"_s});
    EXPECT_EQ(r.notes, u"n"_s);

    // With these two alerts the location comes from the second: no proximity reads as arriving,
    // and a missing title as "a place".
    s.alarms = {place(SourceAlarm::Proximity::leaving, u"Office"_s), place(SourceAlarm::Proximity::none, std::nullopt)};
    r = ReminderConversion::importedReminder(s, berlin);
    EXPECT_EQ(r.location, u"Arriving: a place"_s);
    EXPECT_FALSE(r.time);
}

// The conversion returns the nearest Recurrence together with a flag that tells whether something
// was lost on the way. An interval of 0 is raised to 1, weekdays on a daily rule turn it into a
// weekly one, and a frequency outside the known ones becomes days with its interval kept.
TEST(ReminderConversion, RepeatRules)
{
    using F = SourceRule::Frequency;
    using U = Recurrence::Unit;
    // Despite its name this builds a rule of whatever frequency is passed; weekly is just the
    // default.
    const auto weekly = [](int interval, QList<SourceRule::Weekday> days, F f = F::weekly) {
        SourceRule r;
        r.frequency = f;
        r.interval = interval;
        r.daysOfTheWeek = std::move(days);
        return r;
    };
    SourceRule monthly15 = weekly(1, {}, F::monthly);
    // This is how many days of the month the rule names, not which one. A single day such as the
    // 15th fits a plain monthly rule; the 2 below stands for the 1st and the 15th, which doesn't
    // fit and is marked as simplified.
    monthly15.daysOfTheMonth = 1;
    SourceRule monthlyTwo = monthly15;
    monthlyTwo.daysOfTheMonth = 2;
    // Weekdays count from Sunday as 1, so 6 is Friday. The second number is the position within
    // the month, where -1 means the last and 0 means none is given.
    SourceRule lastFriday = weekly(1, {{6, -1}}, F::monthly);
    SourceRule setPosition = weekly(1, {{6, 0}}, F::monthly);
    setPosition.setPositions = 1;
    SourceRule marchJune = weekly(1, {}, F::yearly);
    // A count as well: 2 for March and June, 1 for March alone. A single month is what a yearly
    // rule says anyway, so just the pair is marked as simplified.
    marchJune.monthsOfTheYear = 2;
    SourceRule march = marchJune;
    march.monthsOfTheYear = 1;
    SourceRule ending = weekly(1, {});
    // The weekly rhythm itself survives, but the end is dropped, and that alone sets the flag.
    ending.hasEnd = true;
    SourceRule exdates = weekly(1, {}, F::daily);
    exdates.otherParts = true;

    const struct {
        const char *name;
        SourceRule rule;
        Recurrence expected;
        bool simplified;
    } cases[] = {
        {"weekly Mon and Wed", weekly(1, {{2, 0}, {4, 0}}), Recurrence(1, U::week, {2, 4}), false},
        {"every 2 weeks Mon and Wed", weekly(2, {{2, 0}, {4, 0}}), Recurrence(2, U::week, {2, 4}), true},
        {"daily on weekdays", weekly(1, {{2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}}, F::daily),
         Recurrence(1, U::week, {2, 3, 4, 5, 6}), false},
        {"monthly on the 15th", monthly15, Recurrence(1, U::month), false},
        {"monthly on the 1st and 15th", monthlyTwo, Recurrence(1, U::month), true},
        {"last Friday", lastFriday, Recurrence(1, U::month), true},
        {"a set position", setPosition, Recurrence(1, U::month), true},
        {"March and June", marchJune, Recurrence(1, U::year), true},
        {"March alone", march, Recurrence(1, U::year), false},
        {"an end", ending, Recurrence(1, U::week), true},
        {"interval 0", weekly(0, {}, F::daily), Recurrence(1, U::day), false},
        {"hourly is daily", weekly(3, {}, F::other), Recurrence(3, U::day), false},
        {"excluded dates", exdates, Recurrence(1, U::day), true},
    };
    for (const auto &c : cases) {
        const auto [rule, simplified] = ReminderConversion::recurrence(c.rule);
        EXPECT_EQ(rule, c.expected) << c.name;
        EXPECT_EQ(simplified, c.simplified) << c.name;
    }

    SourceReminder two;
    // The first rule is kept, here the weekly one. Having a second is enough to mark the result as
    // simplified, although the first converts without loss.
    two.rules = {weekly(1, {}), weekly(1, {}, F::daily)};
    const ImportedReminder r = ReminderConversion::importedReminder(two, berlin);
    EXPECT_EQ(r.recurrence, Recurrence(1, U::week));
    EXPECT_TRUE(r.recurrenceSimplified);
}

namespace {

// A source that answers from memory and counts its fetches.
class FakeSource : public ReminderSource {
public:
    QList<List> all;
    QList<Fetched> open;
    QList<Fetched> done; // with completion dates
    int fetches = 0;
    // The range last asked for; it stays empty until completed reminders are fetched.
    std::optional<std::pair<QDateTime, QDateTime>> window;

    QString idPrefix() const override { return u"fake:"_s; }
    Access access() const override { return Access::full; }
    bool requestAccess() override { return true; }
    QList<List> lists() override { return all; }
    // The lists asked for are ignored, so a test can hand the reader a reminder from a list that
    // doesn't exist.
    QList<Fetched> openReminders(const QList<List> &) override
    {
        ++fetches;
        return open;
    }
    // Both ends of the range belong to it, and a reminder without a completion date is left out.
    QList<Fetched> completedReminders(const QList<List> &, const QDateTime &from, const QDateTime &to) override
    {
        ++fetches;
        window = {from, to};
        QList<Fetched> out;
        for (const Fetched &f : std::as_const(done))
            if (f.reminder.completionDate && *f.reminder.completionDate >= from && *f.reminder.completionDate <= to)
                out.append(f);
        return out;
    }
};

// The identifier serves as the title too, so the titles compared later show which reminder came
// through.
ReminderSource::Fetched fetched(const QString &list, const QString &id, std::optional<QDateTime> created = {},
                                std::optional<QString> parent = {})
{
    SourceReminder r;
    r.id = id;
    r.title = id;
    r.creationDate = created;
    r.parentID = std::move(parent);
    return {list, r};
}

// Subtasks follow their parent as one bracketed string: a with b and c below it, and d below c,
// gives "a" and "(b c (d))".
QStringList titlesOf(const QList<ImportedReminder> &reminders)
{
    QStringList out;
    for (const ImportedReminder &r : reminders) {
        out.append(r.title);
        if (!r.children.isEmpty()) out.append(u"("_s + titlesOf(r.children).join(u' ') + u")"_s);
    }
    return out;
}

} // namespace

TEST(RemindersReader, ListsInTheFileManagersOrder)
{
    FakeSource source;
    source.all = {{u"3"_s, u"List 10"_s}, {u"2"_s, u"list 2"_s}, {u"1"_s, u"Groceries"_s}, {u"4"_s, u"list 2"_s}};
    // "stray" names list 9, which the source doesn't have, and must not turn up in the lists
    // below.
    source.open = {fetched(u"1"_s, u"b"_s, at(2, 0)), fetched(u"1"_s, u"a"_s), fetched(u"9"_s, u"stray"_s),
                   fetched(u"1"_s, u"c"_s, at(1, 0)), fetched(u"1"_s, u"d"_s, at(1, 0))};
    const auto lists = RemindersReader::load(source, std::nullopt, at(20, 12), berlin);
    QStringList order;
    for (const ImportedList &l : lists) order.append(l.id + u' ' + l.title);
    // Case is ignored and digits compare as numbers, so "list 2" precedes "List 10". The two lists
    // of equal title come as 2, then 4.
    EXPECT_EQ(order, (QStringList{u"fake:1 Groceries"_s, u"fake:2 list 2"_s, u"fake:4 list 2"_s, u"fake:3 List 10"_s}));
    // Without a starting date for completed reminders the source is asked for the open ones and
    // nothing else.
    EXPECT_EQ(source.fetches, 1);
    ASSERT_EQ(lists[0].sections.size(), 1);
    EXPECT_FALSE(lists[0].sections[0].title);
    // Sorted by creation: a has no date and comes first, c and d share 1 March and stay in that
    // order, b from 2 March is last.
    EXPECT_EQ(titlesOf(lists[0].sections[0].reminders), (QStringList{u"a"_s, u"c"_s, u"d"_s, u"b"_s}));
    EXPECT_EQ(lists[0].sections[0].reminders[0].id, u"fake:a"_s);
    // A list without reminders still has its one untitled section.
    ASSERT_EQ(lists[1].sections.size(), 1);
    EXPECT_FALSE(lists[1].sections[0].title);
    EXPECT_TRUE(lists[1].sections[0].reminders.isEmpty());
}

TEST(RemindersReader, CompletedWindowAndNoLists)
{
    FakeSource source;
    source.all = {{u"1"_s, u"L"_s}};
    source.open = {fetched(u"1"_s, u"open"_s, at(9, 0))};
    auto recent = fetched(u"1"_s, u"recent"_s);
    recent.reminder.completed = true;
    recent.reminder.completionDate = at(18, 0);
    auto old = fetched(u"1"_s, u"old"_s);
    old.reminder.completed = true;
    old.reminder.completionDate = at(1, 0);
    source.done = {recent, old};

    auto lists = RemindersReader::load(source, std::nullopt, at(20, 12), berlin);
    EXPECT_EQ(titlesOf(lists[0].sections[0].reminders), QStringList{u"open"_s});
    // Giving a start adds the reminders completed from then until the moment passed as now.
    // "recent", done on the 18th, is inside the range; "old", done on the 1st, is not.
    lists = RemindersReader::load(source, at(10, 12), at(20, 12), berlin);
    EXPECT_EQ(titlesOf(lists[0].sections[0].reminders), (QStringList{u"open"_s, u"recent"_s}));
    EXPECT_EQ(source.window, std::make_pair(at(10, 12), at(20, 12)));

    FakeSource empty;
    EXPECT_TRUE(RemindersReader::load(empty, at(1, 0), at(20, 12), berlin).isEmpty());
    // Without lists there is nothing to ask about, so no fetch is made although a start was given.
    EXPECT_EQ(empty.fetches, 0);

    // The same through the worker thread.
    RemindersReader reader(std::make_shared<FakeSource>(source));
    EXPECT_TRUE(reader.hasAccess());
    // result() blocks until the answer is there, so the checks need no waiting of their own.
    EXPECT_TRUE(reader.requestAccess().result());
    EXPECT_EQ(reader.lists().result().size(), 1);
}

TEST(RemindersReader, SubtasksHangBelowTheirParents)
{
    // The two arguments of tree run in parallel: the parent at an index belongs to the reminder at
    // that index, and no value means top level. parentsOf merely gives the braced list its type.
    const auto r = [](const QString &id) { return ImportedReminder(id, id); };
    const auto parentsOf = [](QList<std::optional<QString>> p) { return p; };
    // b and c below a, d below c; e's parent is missing; f and g form a loop.
    const auto tree = RemindersReader::tree(
        {r(u"a"_s), r(u"b"_s), r(u"c"_s), r(u"d"_s), r(u"e"_s), r(u"f"_s), r(u"g"_s), r(u"h"_s)},
        parentsOf({std::nullopt, u"a"_s, u"a"_s, u"c"_s, u"gone"_s, u"g"_s, u"f"_s, u"h"_s}));
    // Reminders whose parent can't be used stay at the top instead of getting lost: e with its
    // missing parent, f and g from the loop, and h, which names itself.
    EXPECT_EQ(titlesOf(tree), (QStringList{u"a"_s, u"(b c (d))"_s, u"e"_s, u"f"_s, u"g"_s, u"h"_s}));

    // A chain of 40: the 33rd starts again at the top.
    QList<ImportedReminder> chain;
    QList<std::optional<QString>> parents;
    for (int i = 0; i < 40; ++i) {
        chain.append(r(QString::number(i)));
        // Each reminder hangs below the one before it, and 0 is at the top.
        parents.append(i == 0 ? std::nullopt : std::optional(QString::number(i - 1)));
    }
    const auto deep = RemindersReader::tree(chain, parents);
    ASSERT_EQ(deep.size(), 2);
    EXPECT_EQ(deep[1].title, u"33"_s);
    int depth = 0;
    // Counts the steps down from the first root, following the single child at each level. Titles
    // start at 0, so this tree runs from "0" to "32", which is 32 steps, and "33" to "39" hang in
    // the second.
    for (const ImportedReminder *at = &deep[0]; !at->children.isEmpty(); at = &at->children[0]) ++depth;
    EXPECT_EQ(depth, RemindersReader::maxDepth);
}

namespace {

// A part of a combined source: its access as set, its lists and reminders
// under its own prefix, and what was asked of it.
class PartSource : public FakeSource {
public:
    PartSource(QString prefix, Access access) : prefix(std::move(prefix)), given(access) {}
    QString prefix;
    Access given;
    // The answer that a request for access will get.
    bool grants = false;
    int requests = 0;
    bool cancelled = false;
    QList<List> asked;

    QString idPrefix() const override { return prefix; }
    Access access() const override { return given; }
    bool requestAccess() override
    {
        ++requests;
        // A granted request changes what access() reports from then on.
        if (grants) given = Access::full;
        return grants;
    }
    QList<Fetched> openReminders(const QList<List> &lists) override
    {
        // Kept before passing the call on, so a test can see which lists, under which identifiers,
        // this part received.
        asked = lists;
        return FakeSource::openReminders(lists);
    }
    void cancel() override { cancelled = true; }
};

using Access = ReminderSource::Access;

} // namespace

// Full access in one part is enough for the whole. Failing that, the whole is undetermined while
// some part can still be asked, and denied once none can. A request goes through the undetermined
// parts in order and stops at the first that grants.
TEST(CombinedReminderSource, AccessAndItsRequestGoThroughThePartsInOrder)
{
    struct Case {
        const char *name;
        Access desktop, folder;
        bool desktopGrants, folderGrants;
        Access access;
        bool granted;
        int desktopRequests, folderRequests;
    };
    const Case cases[] = {
        {"one part with access is enough", Access::denied, Access::full, false, false, Access::full, true, 0, 0},
        {"the desktop is asked first", Access::notDetermined, Access::notDetermined, true, true,
         Access::notDetermined, true, 1, 0},
        {"then the folder", Access::notDetermined, Access::notDetermined, false, true, Access::notDetermined, true, 1, 1},
        {"a denied part is never asked", Access::denied, Access::notDetermined, true, false, Access::notDetermined,
         false, 0, 1},
        {"nobody left to ask", Access::denied, Access::denied, true, true, Access::denied, false, 0, 0},
    };
    for (const Case &c : cases) {
        // The test keeps its own pointers to the parts, so it can read their counters after the
        // combined source has used them.
        auto desktop = std::make_shared<PartSource>(u"eds:"_s, c.desktop);
        auto folder = std::make_shared<PartSource>(u"ics:"_s, c.folder);
        desktop->grants = c.desktopGrants;
        folder->grants = c.folderGrants;
        CombinedReminderSource both({desktop, folder});
        // Has to come before the request, because a part that grants changes its access to full.
        EXPECT_EQ(both.access(), c.access) << c.name;
        EXPECT_EQ(both.requestAccess(), c.granted) << c.name;
        EXPECT_EQ(desktop->requests, c.desktopRequests) << c.name;
        EXPECT_EQ(folder->requests, c.folderRequests) << c.name;
    }
}

// Two parts may use the same identifiers: each keeps its own lists,
// reminders and subtasks, and only the parts with access are read.
TEST(CombinedReminderSource, PartsKeepTheirOwnListsAndSubtasks)
{
    auto desktop = std::make_shared<PartSource>(u"eds:"_s, Access::full);
    auto folder = std::make_shared<PartSource>(u"ics:"_s, Access::full);
    auto closed = std::make_shared<PartSource>(u"off:"_s, Access::denied);
    desktop->all = {{u"1"_s, u"Work"_s}};
    // b names its parent by the bare identifier "a", which the folder's part uses as well. The
    // subtask has to end up below the desktop's a and leave the folder's alone.
    desktop->open = {fetched(u"1"_s, u"a"_s), fetched(u"1"_s, u"b"_s, {}, u"a"_s)};
    folder->all = {{u"1"_s, u"Home"_s}};
    folder->open = {fetched(u"1"_s, u"a"_s)};
    closed->all = {{u"1"_s, u"Hidden"_s}};
    CombinedReminderSource both({desktop, folder, closed});

    const auto lists = RemindersReader::load(both, std::nullopt, at(20, 12), berlin);
    QStringList seen;
    for (const ImportedList &list : lists) {
        QStringList ids;
        for (const ImportedReminder &r : list.allReminders()) ids.append(r.id);
        // The number at the end counts top-level reminders: "eds:a,eds:b / 1" means that both
        // arrived and b hangs below a.
        seen.append(list.id + u' ' + list.title + u": "_s + ids.join(u',') + u" / "_s
                    + QString::number(list.sections[0].reminders.size()));
    }
    // The lists are sorted by title across the parts, so Home comes before Work although the
    // desktop is the first part.
    EXPECT_EQ(seen, (QStringList{u"ics:1 Home: ics:a / 1"_s, u"eds:1 Work: eds:a,eds:b / 1"_s}));
    // Each part is asked for its own lists only, by its own identifiers.
    ASSERT_EQ(desktop->asked.size(), 1);
    EXPECT_EQ(desktop->asked[0].id, u"1"_s);
    EXPECT_EQ(closed->fetches, 0);

    // Cancelling reaches the part without access too.
    both.cancel();
    EXPECT_TRUE(desktop->cancelled && folder->cancelled && closed->cancelled);
}

TEST(ReminderSources, TheDesktopsListsBesideTheFolders)
{
    test::TempDir folder;
    // The file name supplies both the identifier "Home.ics" and the title "Home" that are expected
    // at the end.
    test::writeFile(folder.file(u"Home.ics"_s),
                    "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nUID:1\r\nSUMMARY:Milk\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
    Defaults defaults(u"test.sources"_s, folder.file(u"config"_s));
    // Without a folder and without the desktop's source there is nothing yet to read.
    EXPECT_EQ(ReminderSources::forImport(defaults)->access(), Access::notDetermined);
    defaults.set(QString::fromUtf16(IcsFolderSource::folderKey), folder.path());
    auto desktop = std::make_shared<PartSource>(u"eds:"_s, Access::full);
    desktop->all = {{u"9"_s, u"Desk"_s}};
    // Registered through a static call, so it stays in place until replaced. The lambda returns
    // the same object each time.
    ReminderSources::setDesktop([desktop] { return desktop; });
    const auto lists = RemindersReader::load(*ReminderSources::forImport(defaults), std::nullopt);
    // Removes the desktop's source again; left in place, it would also show up in later tests that
    // call forImport.
    ReminderSources::setDesktop({});
    QStringList titles;
    for (const ImportedList &list : lists) titles.append(list.id + u' ' + list.title);
    EXPECT_EQ(titles, (QStringList{u"eds:9 Desk"_s, u"ics:Home.ics Home"_s}));
}

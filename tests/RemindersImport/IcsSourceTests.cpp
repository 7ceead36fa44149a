/*
 * Follows iCalendar tasks from raw text to Markdown notes. The first tests parse text with
 * IcsTasks and, for dates, alarms and rules, pass the result through ReminderConversion in a fixed
 * time zone. The folder tests write .ics files to a temporary directory, store its path in the
 * defaults and read it through IcsFolderSource and RemindersReader. The last one carries on into
 * ReminderImport and a note store, and imports the same folder twice. The source looks up its
 * folder in the defaults, so the path has to be stored there or chosen before lists can be read.
 */
#include "Platform/Defaults.h"
#include "Platform/IcsFolderSource.h"
#include "Platform/IcsTasks.h"
#include "RemindersImport/ReminderConversion.h"
#include "RemindersImport/ReminderImport.h"
#include "RemindersImport/RemindersReader.h"

#include "Store/NoteStoreFixture.h"

#include <sys/stat.h>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// `head` goes in front of the tasks because calendar properties such as X-WR-CALNAME precede the
// components.
QByteArray calendar(const QByteArray &todos, const QByteArray &head = {})
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + head + todos + "END:VCALENDAR\r\n";
}

// `lines` may hold several properties or a whole VALARM block, but its last line must end in CRLF.
QByteArray todo(const QByteArray &uid, const QByteArray &lines)
{
    return "BEGIN:VTODO\r\nUID:" + uid + "\r\n" + lines + "END:VTODO\r\n";
}

// A fixed zone keeps the expected times independent of the machine. The dates used with it fall in
// early and mid March 2025, before Berlin's summer time, so it is one hour ahead of UTC.
const Calendar berlin(QTimeZone("Europe/Berlin"));

} // namespace

TEST(IcsTasks, PropertiesOfATask)
{
    const auto read = IcsTasks::parse(calendar(
        todo("a", "SUMMARY:Call\\, then write\r\nDESCRIPTION:line one\\nline two\r\nURL:https://example.org/x\r\n"
                  "PRIORITY:3\r\nCREATED:20250301T100000Z\r\nDUE;VALUE=DATE:20250314\r\n"
                  "CATEGORIES:Home Office\r\nCATEGORIES:errands\r\nRELATED-TO:parent-1\r\n")
            + todo("b", "SUMMARY:Done\r\nSTATUS:COMPLETED\r\n")
            + todo("c", "SUMMARY:Done too\r\nCOMPLETED:20250310T120000Z\r\nRELATED-TO;RELTYPE=SIBLING:a\r\n"),
        "X-WR-CALNAME:Errands\r\n"));
    EXPECT_EQ(read.name, u"Errands"_s);
    ASSERT_EQ(read.tasks.size(), 3);
    const SourceReminder &a = read.tasks[0];
    EXPECT_EQ(a.id, u"a"_s);
    EXPECT_EQ(a.title, u"Call, then write"_s);
    EXPECT_EQ(a.notes, u"line one\nline two"_s);
    EXPECT_EQ(a.url, QUrl(u"https://example.org/x"_s));
    EXPECT_EQ(a.priority, 3);
    EXPECT_EQ(a.creationDate, QDateTime(QDate(2025, 3, 1), QTime(10, 0), QTimeZone::utc()));
    // A DATE value has neither a time nor a zone, so both stay empty instead of becoming midnight.
    EXPECT_EQ(a.due, (SourceDate{QDate(2025, 3, 14), std::nullopt, std::nullopt}));
    // Repeated CATEGORIES lines add up in file order, and the space survives here; it turns into
    // an underscore only when the note is written.
    EXPECT_EQ(a.categories, (QStringList{u"Home Office"_s, u"errands"_s}));
    EXPECT_EQ(a.parentID, u"parent-1"_s);
    EXPECT_FALSE(a.completed);
    // Either sign is enough for a done task: "b" has just the status, "c" just the completion
    // stamp.
    EXPECT_TRUE(read.tasks[1].completed);
    EXPECT_TRUE(read.tasks[2].completed);
    EXPECT_EQ(read.tasks[2].completionDate, QDateTime(QDate(2025, 3, 10), QTime(12, 0), QTimeZone::utc()));
    // RELATED-TO means a parent unless RELTYPE says otherwise, so a sibling must not nest the
    // task.
    EXPECT_FALSE(read.tasks[2].parentID);
}

TEST(IcsTasks, DatesAlarmsAndRules)
{
    // Rows leave out trailing members and get the defaults. `day` is for a task without a time and
    // `time` for one with it; no row expects both.
    struct Case {
        const char *name;
        QByteArray lines;
        std::optional<QDateTime> day;
        std::optional<QDateTime> time;
        int extraAlerts = 0;
        std::optional<Recurrence> rule;
        bool simplified = false;
        std::optional<QString> location;
    };
    const auto local = [](int d, int h, int m = 0) { return berlin.moment(QDate(2025, 3, d), QTime(h, m)); };
    // New York was already on summer time on 14 March, so 09:00 there is 13:00 UTC and 14:00 in
    // Berlin. An alarm on a day without a time supplies the time and is not counted as extra,
    // whereas one beside a timed date is. Weekdays count from Sunday as 1, which makes Monday and
    // Wednesday {2, 4}. The rule rows are marked simplified because something is lost on the way:
    // an interval, a position in the month, an end, excluded dates or hours.
    const Case cases[] = {
        {"a day", "DUE;VALUE=DATE:20250314\r\n", local(14, 0), std::nullopt},
        {"a time in its zone", "DUE;TZID=America/New_York:20250314T090000\r\n", std::nullopt, local(14, 14)},
        {"a zone behind a prefix", "DUE;TZID=/freeassociation.sourceforge.net/Europe/London:20250314T090000\r\n",
         std::nullopt, local(14, 10)},
        {"UTC", "DUE:20250314T090000Z\r\n", std::nullopt, local(14, 10)},
        {"floating", "DUE:20250314T090000\r\n", std::nullopt, local(14, 9)},
        {"start when no due", "DTSTART:20250303T093000\r\nBEGIN:VALARM\r\nTRIGGER:-PT15M\r\nACTION:DISPLAY\r\nEND:VALARM\r\n",
         std::nullopt, local(3, 9, 30), 1},
        {"an alarm on a due day", "DUE;VALUE=DATE:20250314\r\nBEGIN:VALARM\r\nTRIGGER;VALUE=DATE-TIME:20250314T080000Z\r\n"
                                  "ACTION:DISPLAY\r\nEND:VALARM\r\n",
         std::nullopt, local(14, 9)},
        {"an alarm related to the end", "DTSTART:20250303T090000\r\nDUE:20250305T090000\r\n"
                                        "BEGIN:VALARM\r\nTRIGGER;RELATED=END:-PT1H\r\nACTION:DISPLAY\r\nEND:VALARM\r\n",
         std::nullopt, local(5, 9), 1},
        {"leaving a place", "LOCATION:Office\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:PT0S\r\nPROXIMITY:DEPART\r\n"
                            "END:VALARM\r\n",
         std::nullopt, std::nullopt, 0, std::nullopt, false, u"Leaving: Office"_s},
        {"every 2 weeks on Mon and Wed", "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE\r\n", std::nullopt, std::nullopt, 0,
         Recurrence(2, Recurrence::Unit::week, {2, 4}), true},
        {"monthly on the last Friday", "RRULE:FREQ=MONTHLY;BYDAY=-1FR\r\n", std::nullopt, std::nullopt, 0,
         Recurrence(1, Recurrence::Unit::month), true},
        {"hourly, ending", "RRULE:FREQ=HOURLY;COUNT=3\r\n", std::nullopt, std::nullopt, 0,
         Recurrence(1, Recurrence::Unit::day), true},
        {"weekly with excluded dates", "RRULE:FREQ=WEEKLY\r\nEXDATE:20250310T090000\r\n", std::nullopt, std::nullopt, 0,
         Recurrence(1, Recurrence::Unit::week), true},
        {"daily at set hours", "RRULE:FREQ=DAILY;BYHOUR=9,17\r\n", std::nullopt, std::nullopt, 0,
         Recurrence(1, Recurrence::Unit::day), true},
    };
    for (const Case &c : cases) {
        const auto read = IcsTasks::parse(calendar(todo("x", "SUMMARY:x\r\n" + c.lines)));
        // Stops before tasks[0] is touched if a row's text yields no task.
        ASSERT_EQ(read.tasks.size(), 1) << c.name;
        const ImportedReminder r = ReminderConversion::importedReminder(read.tasks[0], berlin);
        EXPECT_EQ(r.day, c.day) << c.name;
        EXPECT_EQ(r.time, c.time) << c.name;
        EXPECT_EQ(r.extraAlerts, c.extraAlerts) << c.name;
        EXPECT_EQ(r.recurrence, c.rule) << c.name;
        EXPECT_EQ(r.recurrenceSimplified, c.simplified) << c.name;
        EXPECT_EQ(r.location, c.location) << c.name;
    }
}

TEST(IcsTasks, MalformedTextGivesWhatItCan)
{
    // Input without a calendar gives an empty result, not an error the caller has to handle.
    EXPECT_TRUE(IcsTasks::parse({}).tasks.isEmpty());
    EXPECT_TRUE(IcsTasks::parse("not a calendar").tasks.isEmpty());
    // An unreadable date and an unknown frequency cost the task those properties at most; the task
    // itself is kept.
    EXPECT_EQ(IcsTasks::parse(calendar(todo("a", "DUE:2025XX14\r\nRRULE:FREQ=NONSENSE\r\n"))).tasks.size(), 1);
    EXPECT_TRUE(IcsTasks::parse(QByteArray(IcsTasks::maxBytes + 1, 'A')).tasks.isEmpty());
}

namespace {

class IcsFolderTest : public NoteStoreFixture {
protected:
    TempDir lists;
    std::optional<QString> choice;
    int asked = 0;

    // The callback captures the fixture, not a copy of `choice`, so a test can change the answer
    // after the source is made. The source must not outlive the fixture.
    IcsFolderSource source()
    {
        return IcsFolderSource(*defaults, [this] {
            ++asked;
            return choice;
        });
    }
};

} // namespace

TEST_F(IcsFolderTest, AccessFollowsTheChosenFolder)
{
    IcsFolderSource ics = source();
    // With no folder stored the state is open, which differs from the denied state below, where
    // one is stored but can't be found.
    EXPECT_EQ(ics.access(), ReminderSource::Access::notDetermined);
    EXPECT_FALSE(ics.requestAccess());
    choice = lists.path();
    EXPECT_TRUE(ics.requestAccess());
    // The unanswered request also put the question, hence two.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(ics.access(), ReminderSource::Access::full);
    // Changing the default behind the source's back shows that access() looks at the stored folder
    // anew instead of remembering its earlier answer.
    defaults->set(QString::fromUtf16(IcsFolderSource::folderKey), lists.file(u"gone"_s));
    EXPECT_EQ(ics.access(), ReminderSource::Access::denied);
}

TEST_F(IcsFolderTest, FilesAndFoldersAreLists)
{
    writeFile(lists.file(u"Work.ics"_s), calendar(todo("w1", "SUMMARY:Report\r\n"), "X-WR-CALNAME:Office\r\n"));
    writeFile(lists.file(u"home.ics"_s), calendar(todo("h1", "SUMMARY:Sweep\r\n")));
    // A bare VTODO without the VCALENDAR wrapper, as one of two files that together form the list
    // "Shared".
    writeFile(lists.file(u"Shared/one.ics"_s), todo("s1", "SUMMARY:One\r\n"));
    writeFile(lists.file(u"Shared/two.ics"_s), calendar(todo("s2", "SUMMARY:Two\r\nRELATED-TO:s1\r\n")));
    // Names the folder's list; the line break at the end must not reach the title.
    writeFile(lists.file(u"Shared/displayname"_s), "Team tasks\n");
    writeFile(lists.file(u"Other/readme.txt"_s), "no lists here");
    writeFile(lists.file(u"notes.txt"_s), "BEGIN:VCALENDAR");
    defaults->set(QString::fromUtf16(IcsFolderSource::folderKey), lists.path());
    IcsFolderSource ics = source();
    const auto read = RemindersReader::load(ics, std::nullopt);
    QStringList titles;
    for (const ImportedList &l : read) titles.append(l.id + u'=' + l.title);
    // Ids come from file and folder names, titles from the calendar name or displayname where
    // there is one. "home" precedes "Work" although a capital W sorts first by character code. The
    // folder without .ics files and the text file give no list.
    EXPECT_EQ(titles, (QStringList{u"ics:home.ics=home"_s, u"ics:Work.ics=Office"_s, u"ics:Shared/=Team tasks"_s}));
    // s2 names s1 as its parent from another file, so one top-level reminder with one child shows
    // that parents are found across the files of a folder.
    ASSERT_EQ(read[2].sections[0].reminders.size(), 1);
    EXPECT_EQ(read[2].sections[0].reminders[0].id, u"ics:s1"_s);
    EXPECT_EQ(read[2].sections[0].reminders[0].children.size(), 1);
}

TEST_F(IcsFolderTest, ImportedTwiceWithoutASecondLine)
{
    // The rules of g1 and g3 can't be written in full, so the second import meets lines that
    // differ from their source.
    writeFile(lists.file(u"Gym.ics"_s),
              calendar(todo("g1", "SUMMARY:Gym\r\nDTSTART:20250303T070000\r\nRRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE\r\n")
                       + todo("g2", "SUMMARY:Stretch\r\nRELATED-TO:g1\r\nCATEGORIES:Home Office\r\n")
                       + todo("g3", "SUMMARY:Swim\r\nDUE;VALUE=DATE:20250314\r\nRRULE:FREQ=MONTHLY;BYDAY=-1FR\r\n")));
    defaults->set(QString::fromUtf16(IcsFolderSource::folderKey), lists.path());
    makeStore();
    open();
    IcsFolderSource ics = source();
    const auto read = RemindersReader::load(ics, std::nullopt);
    ASSERT_EQ(read.size(), 1);
    const auto first = ReminderImport::importNow(*store, read, u"Reminders"_s);
    EXPECT_EQ(first.notesCreated, 1);
    EXPECT_EQ(first.added, 3);
    store->saveNow();
    const QByteArray written = readFile(path(u"Reminders/Gym.md"_s));
    // The two-week interval and the "last Friday" are dropped, leaving plain weekdays and a plain
    // month.
    EXPECT_EQ(written, "# Gym\n\n"
                       "- [ ] Gym @remind(2025-03-03 07:00) @every(mon, wed)\n"
                       "\t- [ ] Stretch #Home_Office\n"
                       "- [ ] Swim @when(2025-03-14) @every(month)\n");
    // Reads the files again from scratch, so recognising the tasks can't depend on objects kept
    // from the first read.
    const auto second = ReminderImport::importNow(*store, RemindersReader::load(ics, std::nullopt), u"Reminders"_s);
    // Nothing created or added, and all three tasks counted as already there, the nested one
    // included.
    EXPECT_EQ(second, (ReminderImportResult{0, 0, 0, 3, 0, u"Reminders"_s}));
    store->saveNow();
    EXPECT_EQ(readFile(path(u"Reminders/Gym.md"_s)), written);
}

/*
 * Pins the Markdown that imported reminder lists become, both as a whole new note and as additions
 * to a note that already exists. Small builders assemble the imported records by hand, and most
 * checks compare complete strings, so a change in spacing, tag order or date format fails here.
 * The merge tests start from what noteText wrote, which ties the two together: merge has to
 * recognise those lines again, even after the user edited them. The last test leaves Markdown
 * aside and checks reading order and counts of the records themselves.
 */
#include "RemindersImport/ReminderMarkdown.h"

#include "Model/NoteTask.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

// Without an hour this is midnight, the form in which a reminder's day is given. It goes through
// the current calendar, so the expected "09:30" holds as long as the writer formats in that
// calendar too.
QDateTime at(int y, int m, int d, int h = 0, int min = 0)
{
    return Calendar::current().moment(QDate(y, m, d), QTime(h, min));
}

// The identifier follows the title, "Milk" giving "id-Milk", so two reminders with one title would
// share an identifier.
ImportedReminder reminder(const QString &title, bool done = false)
{
    ImportedReminder r(u"id-"_s + title, title);
    r.done = done;
    return r;
}

ImportedList listOf(const QString &title, QList<ImportedSection> sections)
{
    return ImportedList{u"list"_s, title, std::nullopt, std::move(sections)};
}

// Shared by the byte-for-byte test and the merge test, which both depend on its exact lines:
// changing a reminder here means changing the expected text in both.
ImportedList groceries()
{
    ImportedReminder milk = reminder(u"Milk"_s);
    milk.day = at(2025, 3, 14);
    milk.tags = {u"dairy"_s};
    milk.flagged = true;
    ImportedReminder call = reminder(u"Call the shop"_s);
    call.time = at(2025, 3, 14, 9, 30);
    call.recurrence = Recurrence(1, Recurrence::Unit::week);
    call.location = u"Market Street"_s;
    call.notes = u"Ask about\n\n  opening hours"_s;
    ImportedReminder bread = reminder(u"Bread"_s, true);
    // This day must not reach the note: a done reminder is written without its dates, as plain "-
    // [x] Bread".
    bread.day = at(2025, 3, 10);
    ImportedReminder cake = reminder(u"Cake"_s);
    cake.children = {reminder(u"Eggs"_s)};
    return listOf(u"Groceries"_s, {ImportedSection{std::nullopt, {milk, call, bread}},
                                   ImportedSection{u"Weekend"_s, {cake}}});
}

} // namespace

// Fixes the order within a line (tags, flag, date, repeat) and below it (location before notes). A
// blank line inside the notes stays empty, without a tab, while the two spaces before "opening
// hours" survive behind the tab.
TEST(ReminderMarkdown, GroceriesNoteByteForByte)
{
    const QString expected = u"# Groceries\n"
                             "\n"
                             "- [ ] Milk #dairy #flagged @when(2025-03-14)\n"
                             "- [ ] Call the shop @remind(2025-03-14 09:30) @every(week)\n"
                             "\t\U0001F4CD Market Street\n"
                             "\tAsk about\n"
                             "\n"
                             "\t  opening hours\n"
                             "- [x] Bread\n"
                             "\n"
                             "## Weekend\n"
                             "\n"
                             "- [ ] Cake\n"
                             "\t- [ ] Eggs\n"_s;
    EXPECT_EQ(ReminderMarkdown::noteText(groceries()).toUtf8(), expected.toUtf8());
}

// Hash marks in front and outer whitespace go, and a run of whitespace inside becomes one
// underscore, a non-breaking space included: "##a  b" gives "a_b". A tag of hash marks alone
// leaves an empty name, which a caller has to expect.
TEST(ReminderMarkdown, TagNames)
{
    const std::pair<QString, QString> cases[] = {
        {u"Home Office"_s, u"Home_Office"_s},
        {u"##a  b"_s, u"a_b"_s},
        {u"  \tdairy "_s, u"dairy"_s},
        {u"###"_s, u""_s},
        {u"a\u00a0b"_s, u"a_b"_s},
    };
    for (const auto &[tag, written] : cases) EXPECT_EQ(ReminderMarkdown::tagName(tag), written) << tag.toStdString();
}

// The first entry of lines is the to-do itself; location, notes and subtasks follow in that order,
// one tab deeper.
TEST(ReminderMarkdown, ToDoLines)
{
    struct Case {
        const char *name;
        ImportedReminder reminder;
        QStringList lines;
    };
    ImportedReminder blank = reminder(u" \t\r\n "_s);
    // CR and LF each become a space, which is why "a" and "b" end up two spaces apart. Runs of
    // spaces in a title are kept, unlike in a tag name.
    ImportedReminder crlf = reminder(u"a\r\nb  c"_s);
    ImportedReminder doneRepeating = reminder(u"Pay"_s, true);
    doneRepeating.time = at(2025, 1, 2, 8, 0);
    doneRepeating.recurrence = Recurrence(1, Recurrence::Unit::month);
    doneRepeating.tags = {u"bills"_s};
    // A location that is set but empty still gets its line, ending after the pin and a space.
    doneRepeating.location = QString();
    doneRepeating.children = {reminder(u"sub"_s)};
    ImportedReminder ruleOnly = reminder(u"Water"_s);
    ruleOnly.recurrence = Recurrence(2, Recurrence::Unit::day);
    ImportedReminder both = reminder(u"Both"_s);
    both.day = at(2025, 1, 2);
    // The time is a day later than the day, so the expected "2025-01-03 07:05" shows that the day
    // is left out altogether.
    both.time = at(2025, 1, 3, 7, 5);
    // Every other week on Monday and Wednesday: written as the weekly rule
    // it behaves as, which reads back unchanged.
    ImportedReminder biweekly = reminder(u"Gym"_s);
    biweekly.recurrence = Recurrence(2, Recurrence::Unit::week, {2, 4});
    ImportedReminder linked = reminder(u"Read"_s);
    // The space is percent-encoded when the link is written, and the notes below already hold that
    // form, "a%20b". The link is therefore not repeated on a line of its own.
    linked.url = QUrl(u"https://example.org/a b"_s);
    linked.notes = u"see https://example.org/a%20b"_s;
    ImportedReminder linkOnly = reminder(u"Read"_s);
    linkOnly.url = QUrl(u"https://example.org/x"_s);
    // Notes of whitespace alone count as absent: no empty lines are written and the link stands by
    // itself.
    linkOnly.notes = u" \r\n\t"_s;
    ImportedReminder crlfNotes = reminder(u"N"_s);
    // The notes are trimmed at both ends first, which also takes the space before "one". CR and LF
    // then break the line separately, hence the empty entry between "one" and "two".
    crlfNotes.notes = u"\n one\r\ntwo\n"_s;
    ImportedReminder deep = reminder(u"A"_s);
    ImportedReminder b = reminder(u"B"_s);
    b.notes = u"under B"_s;
    b.children = {reminder(u"C"_s)};
    // The list takes a copy of b, so its notes and subtask have to be set before this line.
    deep.children = {b};

    const Case cases[] = {
        {"blank title", blank, {u"- [ ] Untitled"_s}},
        {"CR LF in title", crlf, {u"- [ ] a  b  c"_s}},
        {"done drops dates, keeps sub-lines", doneRepeating,
         {u"- [x] Pay #bills"_s, u"\t\U0001F4CD "_s, u"\t- [ ] sub"_s}},
        {"rule alone", ruleOnly, {u"- [ ] Water @every(2 days)"_s}},
        {"time wins over day", both, {u"- [ ] Both @remind(2025-01-03 07:05)"_s}},
        {"weekdays at interval 2", biweekly, {u"- [ ] Gym @every(mon, wed)"_s}},
        {"link inside the notes", linked, {u"- [ ] Read"_s, u"\tsee https://example.org/a%20b"_s}},
        {"link with blank notes", linkOnly, {u"- [ ] Read"_s, u"\thttps://example.org/x"_s}},
        {"CR LF in notes", crlfNotes, {u"- [ ] N"_s, u"\tone"_s, u""_s, u"\ttwo"_s}},
        {"nested", deep, {u"- [ ] A"_s, u"\t- [ ] B"_s, u"\t\tunder B"_s, u"\t\t- [ ] C"_s}},
    };
    for (const Case &c : cases) EXPECT_EQ(ReminderMarkdown::lines(c.reminder), c.lines) << c.name;

    // Reading the line back gives interval 1 with the same weekdays, because "@every(mon, wed)"
    // carries no interval.
    const auto task = NoteTask::fromLine(0, ReminderMarkdown::lines(biweekly).constFirst());
    ASSERT_TRUE(task && task->recurrence);
    EXPECT_EQ(*task->recurrence, Recurrence(1, Recurrence::Unit::week, {2, 4}));
}

TEST(ReminderMarkdown, NoteTextEdges)
{
    // A section without reminders writes neither its heading nor a blank line; what remains is the
    // note's heading and the blank line after it.
    EXPECT_EQ(ReminderMarkdown::noteText(listOf(u"Empty"_s, {ImportedSection{u"S"_s, {}}})), u"# Empty\n\n"_s);
    EXPECT_EQ(ReminderMarkdown::noteText(listOf(u"T"_s, {ImportedSection{u"S"_s, {reminder(u"a"_s)}}})),
              u"# T\n\n## S\n\n- [ ] a\n"_s);
    // The line feed becomes a space, since otherwise "b" would fall out of the heading onto a line
    // of its own.
    EXPECT_EQ(ReminderMarkdown::noteText(listOf(u"a\nb"_s, {})), u"# a b\n\n"_s);
    // Two untitled sections run on as one block, with no blank line between their to-dos.
    EXPECT_EQ(ReminderMarkdown::noteText(listOf(u"T"_s, {ImportedSection{std::nullopt, {reminder(u"a"_s)}},
                                                         ImportedSection{std::nullopt, {reminder(u"b"_s)}}})),
              u"# T\n\n- [ ] a\n- [ ] b\n"_s);
}

// The key is the title in lower case with single spaces, without tags and @ marks, so "buy MILK"
// and the tagged, dated line compare equal. A line made of tags alone has an empty key.
TEST(ReminderMarkdown, LineKeys)
{
    EXPECT_EQ(ReminderMarkdown::lineKey(u"Buy milk #dairy @when(2025-03-14)"_s), u"buy milk"_s);
    EXPECT_EQ(ReminderMarkdown::lineKey(u"buy MILK"_s), u"buy milk"_s);
    EXPECT_EQ(ReminderMarkdown::lineKey(u"  a   b @every(week) #flagged @remind(2025-01-01 10:00)"_s), u"a b"_s);
    EXPECT_EQ(ReminderMarkdown::lineKey(u"#only #tags"_s), u""_s);
}

TEST(ReminderMarkdown, MergeAddsOnlyWhatIsMissing)
{
    const ImportedList list = groceries();
    const QString first = ReminderMarkdown::noteText(list);
    const auto again = ReminderMarkdown::merge(list, first);
    // With nothing to add the result is a default Merge, whose text is absent, rather than the
    // same text handed back.
    EXPECT_EQ(again, ReminderMarkdown::Merge{});

    // The user ticked, retyped and tagged lines: still the same reminders.
    QString edited = first;
    // The searched text must match the line noteText wrote exactly; otherwise nothing is replaced
    // and the next check merely repeats the one above.
    edited.replace(u"- [ ] Milk #dairy #flagged @when(2025-03-14)"_s, u"- [x] MILK #mine"_s);
    EXPECT_FALSE(ReminderMarkdown::merge(list, edited).text);

    // A new reminder goes after the last to-do of its block, with its subtasks.
    ImportedList more = list;
    ImportedReminder jam = reminder(u"Jam"_s);
    jam.children = {reminder(u"Strawberry"_s)};
    more.sections[0].reminders.append(jam);
    more.sections[1].reminders.append(reminder(u"Candles"_s));
    // A new subtask of a reminder already there is not written.
    more.sections[1].reminders[0].children.append(reminder(u"Flour"_s));
    const auto merged = ReminderMarkdown::merge(more, first);
    // Jam, Strawberry and Candles make 3, as subtasks count too. Flour is the one not written,
    // because its parent Cake is already in the note.
    EXPECT_EQ(merged.added, 3);
    EXPECT_EQ(merged.notWritten, 1);
    ASSERT_TRUE(merged.text);
    // The part before "- [x] Bread" is taken from the first note, so it has to come through
    // unchanged. Candles lands below Eggs, after the whole of Cake and not between it and its
    // subtask.
    EXPECT_EQ(*merged.text, first.section(u"- [x] Bread\n"_s, 0, 0) + u"- [x] Bread\n- [ ] Jam\n\t- [ ] Strawberry\n"
                                "\n## Weekend\n\n- [ ] Cake\n\t- [ ] Eggs\n- [ ] Candles\n"_s);
}

// A new to-do follows the last line with text in its block, and the blank lines after that stay
// behind it: "text\n\n\n" becomes "text\n- [ ] n\n\n\n". A missing section goes to the end, where
// surplus blank lines shrink to one. Empty text gets the to-do without a list heading.
TEST(ReminderMarkdown, MergePlacement)
{
    struct Case {
        const char *name;
        QString text;
        // No value means the untitled part, which ends at the first section heading.
        std::optional<QString> section;
        QString expected;
    };
    const Case cases[] = {
        {"heading and final line feed", u"# L\n"_s, std::nullopt, u"# L\n\n- [ ] n\n"_s},
        {"no heading: before the first section", u"- [ ] a\n\nsome text\n\n## S\n- [ ] b\n"_s, std::nullopt,
         u"- [ ] a\n\nsome text\n- [ ] n\n\n## S\n- [ ] b\n"_s},
        {"no heading at all", u"text\n\n\n"_s, std::nullopt, u"text\n- [ ] n\n\n\n"_s},
        {"missing section appended", u"# L\n\n- [ ] a\n\n\n"_s, u"New"_s,
         u"# L\n\n- [ ] a\n\n## New\n\n- [ ] n\n"_s},
        {"section found by its trimmed heading", u"# L\n\n  ## S \n- [ ] b\n\n## T\n"_s, u"S"_s,
         u"# L\n\n  ## S \n- [ ] b\n- [ ] n\n\n## T\n"_s},
        {"empty text", u""_s, std::nullopt, u"- [ ] n\n"_s},
    };
    for (const Case &c : cases) {
        const ImportedList list = listOf(u"L"_s, {ImportedSection{c.section, {reminder(u"n"_s)}}});
        const auto merged = ReminderMarkdown::merge(list, c.text);
        EXPECT_EQ(merged.text, c.expected) << c.name;
        EXPECT_EQ(merged.added, 1) << c.name;
    }
}

// Reading order puts a parent before its subtasks and finishes them before the next sibling: A,
// then B with E below it, then C, then D.
TEST(ImportedRecords, ReadingOrderAndCounts)
{
    ImportedReminder a = reminder(u"A"_s);
    ImportedReminder b = reminder(u"B"_s, true);
    b.children = {reminder(u"E"_s, true)};
    a.children = {b, reminder(u"C"_s)};
    const ImportedList list = listOf(u"L"_s, {ImportedSection{std::nullopt, {a, reminder(u"D"_s)}}});
    QStringList order;
    for (const ImportedReminder &r : list.allReminders()) order.append(r.title);
    EXPECT_EQ(order, (QStringList{u"A"_s, u"B"_s, u"E"_s, u"C"_s, u"D"_s}));
    QStringList below;
    // The reminder asked is not among its own descendants, so A is missing here.
    for (const ImportedReminder &r : a.descendants()) below.append(r.title);
    EXPECT_EQ(below, (QStringList{u"B"_s, u"E"_s, u"C"_s}));
    // A, C and D are open, B and E done; being done is counted per reminder and not inherited from
    // the parent.
    EXPECT_EQ(list.openCount(), 3);
    EXPECT_EQ(list.doneCount(), 2);
    EXPECT_EQ(list.reminderCount(), 5);
    EXPECT_EQ(listOf(u"E"_s, {ImportedSection{}}).reminderCount(), 0);
}

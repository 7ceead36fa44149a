/*
 * Drives the to-do pane's model without a view: notes go in as text, and the tests read back the
 * rows, menus, labels and selection, or the text the notes end up with. Actions reach the model as
 * key presses, menu entries or direct calls, and the changes land in the store, where the tests
 * look for them. Time comes from the fixture, both the date taken as now and the clock that runs
 * the pause before a tick is written. A row is identified by its note and line, so an edit that
 * moves a line also changes the identifier to expect.
 */
#include "Todos/TodoPaneFixture.h"

#include "Keys/KeyChord.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace wenk;
using namespace wenk::test;

namespace {

// Every section at Wednesday 2026-12-16 10:00 in Berlin.
const QString planText = u"# Plan\n"_s
                         u"- [ ] call mum @today\n"
                         u"- [ ] dinner @evening\n"
                         u"- [ ] report @remind(2026-12-16 19:00)\n"
                         u"- [ ] dentist @remind(2026-12-18 09:00)\n"
                         u"- [ ] taxes @due(2026-12-16 15:00)\n"
                         u"- [ ] gift @when(2026-12-17)\n"
                         u"- [ ] novel @someday\n"
                         u"- [ ] loose end\n"
                         u"  - [ ] under it\n"
                         u"- [x] shipped\n"_s;

QStringList titles(const QList<TodoListModel::MenuEntry> &entries)
{
    // Separators are kept as dashes, so a comparison also checks where the menu is divided.
    QStringList out;
    for (const auto &entry : entries) out << (entry.isSeparator() ? u"—"_s : entry.title);
    return out;
}

// Returns a reference into the list it was given. When that list is a temporary, as with a menu
// built on the spot, the entry must be used or copied within the same statement.
const TodoListModel::MenuEntry &entry(const QList<TodoListModel::MenuEntry> &entries, const QString &title)
{
    for (const auto &e : entries)
        if (e.title == title) return e;
    // A missing title records a failure and yields a lasting empty entry, so the caller still gets
    // a valid reference.
    static const TodoListModel::MenuEntry none;
    ADD_FAILURE() << "no entry " << title.toStdString();
    return none;
}

} // namespace

class TodoList : public TodoPaneFixture {};

TEST_F(TodoList, SectionsAndVisibleOrder)
{
    makePane({{u"Plan.md"_s, planText}});
    // Header counts cover what lies under their subheadings too: Today's 3 are call mum plus the
    // two evening rows. Completed shows its count of 1 but no row, because its list is still
    // closed.
    EXPECT_EQ(shownRows(), (QStringList{
                               u"# Today 3"_s,
                               u"call mum"_s,
                               u"## This Evening"_s,
                               u"dinner"_s,
                               u"report"_s,
                               u"# Upcoming 3"_s,
                               // A deadline later today is not for today: it waits under today's date.
                               u"## Wednesday, Dec 16"_s,
                               u"taxes"_s,
                               u"## Tomorrow"_s,
                               u"gift"_s,
                               u"## Friday, Dec 18"_s,
                               u"dentist"_s,
                               u"# By Note 2"_s,
                               u"## Plan"_s,
                               u"loose end"_s,
                               u"  under it"_s,
                               u"# Someday 1"_s,
                               u"novel"_s,
                               u"# Completed 1"_s,
                           }));
    // Only to-dos are in this list, without headers, in the same order as they are drawn; it is
    // what the arrow keys move through.
    EXPECT_EQ(visibleTexts(), (QStringList{u"call mum"_s, u"dinner"_s, u"report"_s, u"taxes"_s, u"gift"_s,
                                           u"dentist"_s, u"loose end"_s, u"under it"_s, u"novel"_s}));
    pane->setShowLogbook(true);
    EXPECT_EQ(visibleTexts().last(), u"shipped"_s);
    EXPECT_EQ(shownRows().last(), u"[x] shipped"_s);
    // By Note rows leave the note's name out; rows elsewhere name it.
    for (const TodoRow &row : pane->rows())
        if (row.isTask()) {
            EXPECT_EQ(row.showNote, row.item().task.text != u"loose end"_s && row.item().task.text != u"under it"_s);
        }
}

TEST_F(TodoList, TodayOfEveningRowsOnlyAndTheEmptyState)
{
    // Nothing is due before the evening, yet the Today header stays above This Evening and counts
    // both rows. The 18:00 reminder sits exactly on the boundary and belongs to the evening.
    makePane({{u"Late.md"_s, u"- [ ] read @evening\n- [ ] walk @remind(2026-12-16 18:00)\n"_s},
              {u"Plain.md"_s, u"no to-dos\n"_s}});
    EXPECT_EQ(shownRows(), (QStringList{u"# Today 2"_s, u"## This Evening"_s, u"read"_s, u"walk"_s}));
    // The other note has no to-dos either, so this edit removes the last ones and the single empty
    // row takes over.
    store->updateText(idOf(u"Late.md"_s), u"all gone\n"_s, true);
    turns(1);
    EXPECT_EQ(shownRows(), QStringList{u"(empty)"_s});
}

TEST_F(TodoList, DeepNestingKeepsItsLevelForTheViewToCap)
{
    QString text;
    // Two spaces make one level, so the eight lines run from level 0 to level 7.
    for (int level = 0; level <= 7; ++level) text += QString(level * 2, u' ') + u"- [ ] level "_s + QString::number(level) + u'\n';
    makePane({{u"Deep.md"_s, text}});
    const TodoRow &deepest = pane->rows().last();
    EXPECT_EQ(deepest.level, 7);
}

TEST_F(TodoList, CompletedDrawsTwoHundredAndTheKeysStopThere)
{
    QString text;
    for (int i = 1; i <= 250; ++i) text += u"- [x] done "_s + QString::number(i) + u'\n';
    makePane({{u"Done.md"_s, text}});
    // While the section is closed, the header still gives the full count.
    EXPECT_EQ(shownRows(), QStringList{u"# Completed 250"_s});
    EXPECT_FALSE(key(Qt::Key_Down)); // nothing drawn, nothing to move through
    pane->setShowLogbook(true);
    EXPECT_EQ(pane->rows().first().count, 250);
    // One header and 200 to-dos. The header above keeps saying 250, since the limit applies to
    // what is drawn and not to the count.
    EXPECT_EQ(pane->rows().size(), 201);
    ASSERT_EQ(pane->visibleItems().size(), 200);
    // With nothing selected, the first press takes the first row and press 200 reaches the last.
    // The 60 further presses stay there and are still taken as handled.
    for (int i = 0; i < 260; ++i) EXPECT_TRUE(key(Qt::Key_Down));
    EXPECT_EQ(pane->selected(), pane->visibleItems().last().id());
    EXPECT_EQ(pane->visibleItems().last().task.text, u"done 200"_s);
}

TEST_F(TodoList, TickWaitsThenLandsOnItsLine)
{
    const QString text = u"# Jobs\n- [ ] call the bank\n- [ ] post\n"_s;
    makePane({{u"Jobs.md"_s, text}});
    const QString id = rowID(u"Jobs.md"_s, 1);
    pane->select(id);
    EXPECT_TRUE(key(Qt::Key_Space));
    // Drawn ticked at once, the note untouched.
    EXPECT_TRUE(pane->rows()[pane->rowOfItem(id)].ticked);
    EXPECT_EQ(textOf(u"Jobs.md"_s), text);
    // Twice within the pause ticks once.
    EXPECT_TRUE(key(Qt::Key_Space));
    // The pause is 700 ms: after 699 the text is still the old one, and the next millisecond
    // writes the tick. The clock is moved by hand, so the test never has to wait.
    clock.advance(699);
    EXPECT_EQ(textOf(u"Jobs.md"_s), text);
    clock.advance(1);
    EXPECT_EQ(textOf(u"Jobs.md"_s), u"# Jobs\n- [x] call the bank\n- [ ] post\n"_s);
    // Time well past the pause shows that the second press left nothing behind that would undo the
    // tick or write again.
    clock.advance(1000);
    EXPECT_EQ(textOf(u"Jobs.md"_s), u"# Jobs\n- [x] call the bank\n- [ ] post\n"_s);
    EXPECT_TRUE(pane->pendingDone().isEmpty());

    // A done row in Completed unticks at once.
    pane->setShowLogbook(true);
    // The identifier still fits because ticking changed the line's content, not its position.
    pane->select(id);
    EXPECT_TRUE(key(Qt::Key_Space));
    EXPECT_EQ(textOf(u"Jobs.md"_s), text);
}

TEST_F(TodoList, TickFollowsItsLineWhenTheNoteChangesDuringThePause)
{
    // Each case replaces the text between the tick and the end of its pause. The tick has to find
    // its to-do by the line's text, since the line number may by then belong to another one.
    struct Case {
        QString edit;     // the note's text during the pause
        QString expected; // after the pause
    };
    const Case cases[] = {
        // A line inserted above: the tick lands on the moved to-do.
        {u"# Jobs\nnew line\n- [ ] post\n- [ ] call\n"_s, u"# Jobs\nnew line\n- [ ] post\n- [x] call\n"_s},
        // The line is gone: nothing changes.
        {u"# Jobs\n- [ ] post\n"_s, u"# Jobs\n- [ ] post\n"_s},
        // Two lines with its text: which one is unknown, so nothing changes.
        {u"- [ ] call\n- [ ] call\n"_s, u"- [ ] call\n- [ ] call\n"_s},
    };
    makePane({{u"Jobs.md"_s, u"# Jobs\n- [ ] post\n- [ ] call\n"_s}});
    const QUuid note = idOf(u"Jobs.md"_s);
    for (const Case &c : cases) {
        // Each round starts from the same text, because the case before it left the note changed.
        store->updateText(note, u"# Jobs\n- [ ] post\n- [ ] call\n"_s, true);
        pane->tick(rowID(u"Jobs.md"_s, 2));
        store->updateText(note, c.edit, true);
        clock.advance(TodoListModel::tickDelayMs);
        EXPECT_EQ(textOf(u"Jobs.md"_s), c.expected) << c.edit.toStdString();
    }
}

TEST_F(TodoList, DateSheetStartsAtTheReminderAndWritesTheDeadline)
{
    const QString text = u"- [ ] pay @remind(2026-12-20 08:30)\n"_s;
    makePane({{u"Bills.md"_s, text}});
    const QString id = rowID(u"Bills.md"_s, 0);
    // Goes through the menu entry itself, which shows that the entry is wired to the picker.
    entry(entry(pane->rowMenu(id), u"Deadline"_s).children, u"Pick a Date…"_s).action();
    ASSERT_TRUE(pane->picking());
    EXPECT_EQ(pane->picking()->kind, TodoListModel::PickKind::due);
    // The to-do has no deadline yet, so the sheet starts at its reminder, time of day included.
    EXPECT_EQ(pane->pickingStartDate(), localAt(berlin, 2026, 12, 20, 8, 30));
    pane->cancelPicking();
    EXPECT_FALSE(pane->picking());
    // Saving first writes out anything that is waiting, so the unchanged file proves that
    // cancelling edited nothing.
    store->saveNow();
    EXPECT_EQ(readFile(library.file(u"Bills.md"_s)), text.toUtf8());

    pane->openPicker(id, TodoListModel::PickKind::due);
    // The date handed over carries 08:30, but a deadline is a whole day, so only 2026-12-20 is
    // written. The reminder before it keeps its time.
    pane->commitDate(pane->pickingStartDate());
    EXPECT_EQ(textOf(u"Bills.md"_s), u"- [ ] pay @remind(2026-12-20 08:30) @due(2026-12-20)\n"_s);
    EXPECT_FALSE(pane->picking());
}

TEST_F(TodoList, MenuOffersRemovalsOnlyForWhatIsThere)
{
    struct Case {
        QString line;
        bool reminder, deadline, repeat;
        QString checkedPreset; // empty: none checked
    };
    // The third rule, every 3 days, matches none of the presets: nothing is checked, yet the entry
    // that stops repeating must be there.
    const Case cases[] = {
        {u"- [ ] plain"_s, false, false, false, {}},
        {u"- [ ] all @remind(2026-12-20 08:30) @due(2026-12-21) @every(week)"_s, true, true, true, u"Weekly"_s},
        {u"- [ ] custom @every(3 days)"_s, false, false, true, {}},
    };
    QMap<QString, QString> files;
    for (int i = 0; i < 3; ++i) files.insert(u"N"_s + QString::number(i) + u".md"_s, cases[i].line + u'\n');
    makePane(files);
    for (int i = 0; i < 3; ++i) {
        const Case &c = cases[i];
        const auto menu = pane->rowMenu(rowID(u"N"_s + QString::number(i) + u".md"_s, 0));
        // The top level is the same for all three rows; what a to-do already has shows only inside
        // the submenus.
        EXPECT_EQ(titles(menu), (QStringList{u"Complete"_s, u"—"_s, u"When"_s, u"Remind Me"_s, u"Repeat"_s,
                                             u"Deadline"_s, u"—"_s, u"Make Sub-To-Do of Above (⇥)"_s, u"—"_s,
                                             u"Open Note"_s}));
        EXPECT_EQ(titles(entry(menu, u"Remind Me"_s).children).contains(u"Remove Reminder"_s), c.reminder) << c.line.toStdString();
        EXPECT_EQ(titles(entry(menu, u"Deadline"_s).children).contains(u"Clear Deadline"_s), c.deadline) << c.line.toStdString();
        const auto repeat = entry(menu, u"Repeat"_s).children;
        EXPECT_EQ(titles(repeat).contains(u"Don't Repeat"_s), c.repeat) << c.line.toStdString();
        // Gathers all checked entries, so a second check mark beside the right one would also
        // fail.
        QStringList checked;
        for (const auto &e : repeat)
            if (e.checked) checked << e.title;
        EXPECT_EQ(checked, c.checkedPreset.isEmpty() ? QStringList() : QStringList{c.checkedPreset});
    }
}

TEST_F(TodoList, DeadlineTomorrowIsTheNextCalendarDay)
{
    // 00:30 on the day that has 25 hours: a day's seconds later is still today.
    fixedNow = localAt(berlin, 2026, 10, 25, 0, 30);
    makePane({{u"Tax.md"_s, u"- [ ] file taxes\n"_s}});
    // Clocks in Berlin go back an hour that night, so 24 hours after 00:30 is 23:30 on the same
    // date. Only a step by calendar day gives 2026-10-26.
    entry(entry(pane->rowMenu(rowID(u"Tax.md"_s, 0)), u"Deadline"_s).children, u"Tomorrow"_s).action();
    EXPECT_EQ(textOf(u"Tax.md"_s), u"- [ ] file taxes @due(2026-10-26)\n"_s);
}

TEST_F(TodoList, QuickAddGoesToTheScopesInboxOrTheSelectedRowsNote)
{
    // Work has no inbox of its own at the start, while the top folder has one. This separates
    // using the scope's inbox from using whichever inbox exists.
    makePane({{u"Work/Plan.md"_s, u"- [ ] plan\n"_s}, {u"Inbox.md"_s, u"# Inbox\n\n"_s}, {u"Done.md"_s, u"- [x] old\n"_s}});
    pane->setScope(u"Work"_s);
    // A draft of nothing but spaces and tabs is refused, and the result tells the caller so.
    EXPECT_FALSE(pane->submitDraft(u"  \t "_s));
    // The words "tomorrow at 9" are taken out of the text and become a reminder, counted from the
    // fixture's date of 2026-12-16.
    EXPECT_TRUE(pane->submitDraft(u"call the bank tomorrow at 9"_s));
    store->saveNow();
    // The inbox is created with its heading and a blank line, then the to-do is added. The
    // comparison is on bytes, so it also fixes that no line break follows.
    EXPECT_EQ(readFile(library.file(u"Work/Inbox.md"_s)), QByteArray("# Inbox\n\n- [ ] call the bank @remind(2026-12-17 09:00)"));
    EXPECT_EQ(readFile(library.file(u"Inbox.md"_s)), QByteArray("# Inbox\n\n")); // another folder's Inbox is not this scope's

    // A selected Completed row sends it to that row's note.
    pane->setShowLogbook(true);
    pane->select(rowID(u"Done.md"_s, 0));
    // Done.md lies outside the Work scope, so the selected row's note takes precedence over the
    // scope's inbox.
    EXPECT_TRUE(pane->submitDraft(u"new one"_s));
    EXPECT_EQ(textOf(u"Done.md"_s), u"- [x] old\n- [ ] new one"_s);
}

TEST_F(TodoList, TabIndentsAndOutdentsOrBeeps)
{
    struct Case {
        int line;
        bool shift;
        QString expected; // empty: refused with a beep
    };
    // The lines are a on 0, b on 1, c on 2, a blank on 3 and d on 4.
    const QString text = u"- [ ] a\n- [ ] b\n  - [ ] c\n\n- [ ] d\n"_s;
    // Indenting b takes its child along: b goes from no spaces to two and c from two to four, so c
    // stays one level below b.
    const Case cases[] = {
        {1, false, u"- [ ] a\n  - [ ] b\n    - [ ] c\n\n- [ ] d\n"_s},
        {2, true, u"- [ ] a\n- [ ] b\n- [ ] c\n\n- [ ] d\n"_s},
        {0, false, {}}, // the first line has nothing to nest under
        {1, true, {}},  // not indented
        {2, false, {}}, // already deeper than the line above
        {4, false, {}}, // right below a blank line
    };
    makePane({{u"T.md"_s, text}});
    for (const Case &c : cases) {
        // Restores the text each round, so that one case's indentation doesn't carry over into the
        // next.
        store->updateText(idOf(u"T.md"_s), text, true);
        // The beep count runs on across the cases, so only the difference tells whether this key
        // press beeped.
        const int beeps = ui.beeps;
        pane->select(rowID(u"T.md"_s, c.line));
        // Qt reports Shift+Tab as Backtab with the Shift modifier. The key counts as handled even
        // when the move is refused, which keeps Tab from going on to move the focus.
        EXPECT_TRUE(key(c.shift ? Qt::Key_Backtab : Qt::Key_Tab, c.shift ? Qt::ShiftModifier : Qt::NoModifier));
        EXPECT_EQ(textOf(u"T.md"_s), c.expected.isEmpty() ? text : c.expected) << c.line << c.shift;
        EXPECT_EQ(ui.beeps - beeps, c.expected.isEmpty() ? 1 : 0) << c.line << c.shift;
        if (!c.expected.isEmpty()) {
            // Indenting changes no line numbers, so the same identifier must still be selected.
            EXPECT_EQ(pane->selected(), rowID(u"T.md"_s, c.line));
        }
    }
}

TEST_F(TodoList, MoveAmongSiblingsSkipsTheBlockAbove)
{
    makePane({{u"M.md"_s, u"- [ ] a\n  - [ ] a1\n  - [ ] a2\n- [ ] b\n"_s}});
    const KeyChord up = KeyChord::written(KeyChord::cmd | KeyChord::opt, Qt::Key_Up);
    const KeyChord down = KeyChord::written(KeyChord::cmd | KeyChord::opt, Qt::Key_Down);
    pane->select(rowID(u"M.md"_s, 3));
    EXPECT_TRUE(key(up.key, up.modifiers));
    // Moving up passes a together with its two children, three lines in one step. Going up by a
    // single line would have put b in the middle of a's block.
    EXPECT_EQ(textOf(u"M.md"_s), u"- [ ] b\n- [ ] a\n  - [ ] a1\n  - [ ] a2\n"_s);
    EXPECT_EQ(pane->selected(), rowID(u"M.md"_s, 0));
    const int beeps = ui.beeps;
    EXPECT_TRUE(key(up.key, up.modifiers)); // first already
    EXPECT_EQ(ui.beeps, beeps + 1);
    EXPECT_TRUE(key(down.key, down.modifiers));
    // The way down also crosses the whole block, so the pair of moves restores the text exactly.
    EXPECT_EQ(textOf(u"M.md"_s), u"- [ ] a\n  - [ ] a1\n  - [ ] a2\n- [ ] b\n"_s);
    // Ctrl+Down alone is not the list's.
    EXPECT_FALSE(key(Qt::Key_Down, Qt::ControlModifier));
}

TEST_F(TodoList, ArrowsReturnAndSpaceWithAndWithoutASelection)
{
    makePane({{u"K.md"_s, u"- [ ] one\n- [ ] two\n"_s}});
    EXPECT_TRUE(key(Qt::Key_Return)); // nothing selected: swallowed, nothing opened
    EXPECT_TRUE(key(Qt::Key_Space));
    EXPECT_TRUE(opens.isEmpty());
    EXPECT_TRUE(key(Qt::Key_Down));
    EXPECT_EQ(pane->selected(), rowID(u"K.md"_s, 0));
    // Moving the selection reports the note and line, while opens stays empty until Return or
    // Enter is pressed on a row.
    EXPECT_EQ(selects.last(), std::pair(idOf(u"K.md"_s), 0));
    EXPECT_TRUE(key(Qt::Key_Up, Qt::ShiftModifier)); // Shift makes no difference; held at the top
    EXPECT_EQ(pane->selected(), rowID(u"K.md"_s, 0));
    // Enter on the keypad is a key of its own in Qt and has to work like Return.
    EXPECT_TRUE(key(Qt::Key_Enter));
    EXPECT_EQ(opens, (QList<std::pair<QUuid, int>>{{idOf(u"K.md"_s), 0}}));
    // A selection whose row is gone counts as none: Up goes to the last row.
    pane->setSelected(u"gone#3"_s);
    EXPECT_TRUE(key(Qt::Key_Up));
    EXPECT_EQ(pane->selected(), rowID(u"K.md"_s, 1));
    // Keys the list has no use for are reported as not handled, so they remain available to
    // others.
    EXPECT_FALSE(key(Qt::Key_A));
}

TEST_F(TodoList, DropZonesAndDrops)
{
    struct Zone {
        double y;
        TaskMove::Position expected;
    };
    // On a row 30 high, both ends of the middle zone count as inside: 9 and 21 belong to it, 8 is
    // already before and 22 already after.
    for (const Zone &z : {Zone{8, TaskMove::Position::before}, Zone{9, TaskMove::Position::inside},
                          Zone{21, TaskMove::Position::inside}, Zone{22, TaskMove::Position::after}})
        EXPECT_EQ(TodoListModel::dropZone(z.y, 30), z.expected) << z.y;

    makePane({{u"D.md"_s, u"- [ ] a\n  - [ ] a1\n- [ ] b\n"_s}, {u"E.md"_s, u"- [ ] other\n"_s}});
    const QString a = rowID(u"D.md"_s, 0), a1 = rowID(u"D.md"_s, 1), b = rowID(u"D.md"_s, 2);
    // The arguments 15 and 30 are the pointer's height within the row and the row's height, so
    // this points at the middle, the inside zone.
    EXPECT_FALSE(pane->dropUpdated(a, 15, 30)); // no drag under way
    EXPECT_EQ(pane->startDrag(b), b);
    EXPECT_FALSE(pane->dropUpdated(b, 15, 30));                        // onto itself
    EXPECT_FALSE(pane->dropUpdated(rowID(u"E.md"_s, 0), 15, 30)); // another note
    EXPECT_TRUE(pane->dropUpdated(a1, 15, 30));
    EXPECT_EQ(pane->dropTarget(), (TodoListModel::DropTarget{a1, TaskMove::Position::inside}));
    // b becomes a child of a1, which is itself one level deep, so b gets four spaces.
    EXPECT_TRUE(pane->performDrop(a1, 15, 30));
    EXPECT_EQ(textOf(u"D.md"_s), u"- [ ] a\n  - [ ] a1\n    - [ ] b\n"_s);
    // b was the last line and still is, so its identifier happens to stay the same.
    EXPECT_EQ(pane->selected(), rowID(u"D.md"_s, 2));
    EXPECT_FALSE(pane->dropTarget());
    EXPECT_FALSE(pane->dragging());

    // Onto its own child: refused by the move, with a beep and no indicator left.
    const int beeps = ui.beeps;
    pane->startDrag(a);
    // Hovering accepts any other row of the same note and doesn't look at the tree. That a would
    // end up inside its own child only comes out at the drop.
    EXPECT_TRUE(pane->dropUpdated(a1, 15, 30));
    // The result is true although nothing moved: the drop was dealt with, and the beep is the sign
    // of the refusal.
    EXPECT_TRUE(pane->performDrop(a1, 15, 30));
    EXPECT_EQ(ui.beeps, beeps + 1);
    EXPECT_EQ(textOf(u"D.md"_s), u"- [ ] a\n  - [ ] a1\n    - [ ] b\n"_s);
    EXPECT_FALSE(pane->dropTarget());
    EXPECT_FALSE(pane->dragging());
}

TEST_F(TodoList, NoteLabelsNameTheFolderForSharedTitlesAndWhileCountsShow)
{
    // Two notes share the title Plan and one title is unique. The note in the top folder is told
    // apart by the library's own name.
    makePane({{u"Work/Projects/Plan.md"_s, u"# Plan\n- [ ] a @today\n"_s}, {u"Plan.md"_s, u"# Plan\n- [ ] b @today\n"_s},
              {u"Solo.md"_s, u"# Solo\n- [ ] c @today\n"_s}});
    const QString root = store->library().name();
    QStringList labels;
    for (const TodoRow &row : pane->rows())
        if (row.isTask()) labels << row.noteLabel;
    // Sorted on both sides, since the labels are under test here and not the order of the rows.
    labels.sort();
    QStringList expected{u"Plan · "_s + root, u"Plan · Projects"_s, u"Solo"_s};
    expected.sort();
    EXPECT_EQ(labels, expected);
    pane->setScope(u"Work/Projects"_s);
    EXPECT_EQ(pane->titleLine(), u"To-dos"_s);
    EXPECT_EQ(pane->scopeName(), u"Projects"_s);
    pane->setCountsShown(true);
    // With counts shown, the title line names the folder above the scope, here Work, where it said
    // To-dos before.
    EXPECT_EQ(pane->titleLine(), u"Work"_s);
    labels.clear();
    for (const TodoRow &row : pane->rows())
        if (row.isTask()) labels << row.noteLabel;
    labels.sort();
    // Now all the labels name a folder, even Solo with its unique title, and a nested folder
    // appears with its whole path.
    expected = QStringList{u"Plan · "_s + root, u"Plan · Work › Projects"_s, u"Solo · "_s + root};
    expected.sort();
    EXPECT_EQ(labels, expected);
}

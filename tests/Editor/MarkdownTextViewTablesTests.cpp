/*
 * Checks the view's table commands: inserting, tidying, moving between cells with Tab, splitting
 * rows at pipes, and the callback after a width change. Commands run by name or by key, and the
 * whole note text and the selection are compared before an undo takes the edit back. The commands
 * work from the view's list of tables, so that list has to match the text; TableWindow refills it
 * after each edit, while one test leaves it stale on purpose. RecordingUi counts beeps and is set
 * up before the command that may beep.
 */
#include "Editor/MarkdownTextView.h"

#include "EditorTestSupport.h"
#include "support/RecordingUi.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace wenk {
namespace {

using test::ViewWindow;

// A view whose table list follows every edit, as the editor's highlighter
// keeps it.
struct TableWindow : ViewWindow {
    explicit TableWindow(const QString &text)
        : ViewWindow(text)
    {
        // The base class has already loaded the text, before the connection below exists, so the
        // first list has to be made by hand.
        view->tables = MarkdownTable::findAll(view->noteText());
        // The view is both sender and context, so the connection ends with it. The lambda holds a
        // copy of the pointer and does not depend on this struct.
        QObject::connect(view, &MarkdownTextView::edited, view,
                         [v = view] { v->tables = MarkdownTable::findAll(v->noteText()); });
    }
};

QString skeleton(const QString &ending)
{
    // The first title starts at 2, after the pipe and a space, and is 8 characters long. The
    // selections expected in the insert cases are built on that.
    return u"| Column 1 | Column 2 | Column 3 |"_s + ending + u"| --- | --- | --- |"_s + ending + u"|  |  |  |"_s
           + ending;
}

// Runs `command` and checks it made one undo step that gives back the exact bytes.
void expectOneStep(ViewWindow &w, const QString &command, const QString &before, const QString &after)
{
    // Needs a view with an empty history: canUndo() must be false after one undo, which an earlier
    // step would spoil. The spy starts before the command and is read before undo and redo, as
    // those may signal edits of their own.
    QSignalSpy edits(w.view, &MarkdownTextView::edited);
    ASSERT_TRUE(w.view->perform(command));
    EXPECT_EQ(w.view->noteText(), after);
    EXPECT_EQ(edits.count(), 1);
    // Undo and redo move the selection, so the one the command left is kept and put back at the
    // end for the caller to check.
    const TextRange selected = w.view->selectedRange();
    w.view->undoEdit();
    EXPECT_EQ(w.view->noteText(), before);
    EXPECT_FALSE(w.view->canUndo());
    w.view->redoEdit();
    EXPECT_EQ(w.view->noteText(), after);
    w.view->setSelectedRange(selected);
}

TEST(MarkdownTextViewTables, InsertTableGoesBelowTheTouchedLines)
{
    struct Case {
        QString text;
        TextRange selection;
        QString expected;
        TextRange selected; // "Column 1"
    };
    const QString s = skeleton(u"\n"_s);
    // A touched line with text is followed by a blank line before the table, while an empty
    // touched line is enough by itself. For "abc" the table starts at 5, after "abc\n\n", so
    // "Column 1" is at 5 + 2 = 7. With CR LF the same lead takes 7 units and the title is at 9.
    const QList<Case> cases{
        {u""_s, {0, 0}, s, {2, 8}},
        {u"abc"_s, {1, 0}, u"abc\n\n"_s + s, {7, 8}},
        {u"abc\ndef"_s, {1, 0}, u"abc\n\n"_s + s + u"def"_s, {7, 8}},
        {u"abc\n\ndef"_s, {4, 0}, u"abc\n"_s + s + u"\ndef"_s, {6, 8}},
        {u"abc\n"_s, {4, 0}, u"abc\n"_s + s, {6, 8}},
        // A selection stays and the table goes below its last line.
        {u"abc\ndef"_s, {1, 5}, u"abc\ndef\n\n"_s + s, {11, 8}},
        {u"abc\r\ndef"_s, {1, 0}, u"abc\r\n\r\n"_s + skeleton(u"\r\n"_s) + u"def"_s, {9, 8}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        ViewWindow w(c.text);
        w.select(c.selection.location, c.selection.length);
        expectOneStep(w, u"qInsertTable:"_s, c.text, c.expected);
        EXPECT_EQ(w.view->selectedRange(), c.selected);
        // Reads the text at the expected range, so a wrong offset in the list of cases shows up as
        // well.
        EXPECT_EQ(w.view->noteText().mid(c.selected.location, c.selected.length), u"Column 1"_s);
        EXPECT_EQ(MarkdownTable::findAll(w.view->noteText()).size(), 1);
    }
}

TEST(MarkdownTextViewTables, InsertTableChordRunsTheCommand)
{
    ViewWindow w;
    w.key(Qt::Key_T, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(w.view->noteText(), skeleton(u"\n"_s));
}

TEST(MarkdownTextViewTables, TidyPadsColumnsAndWritesTheAlignments)
{
    struct Case {
        QString name;
        QString text;
        qsizetype caret;
        QString expected;
    };
    // Three emoji joined by two zero-width joiners are 8 UTF-16 units but one grapheme. The thumb
    // with its skin tone is 4 units and also one grapheme. Each takes one place in a column.
    const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s;
    const QString thumb = u"\U0001F44D\U0001F3FD"_s;
    // A column is as wide as its longest cell, with a minimum of three, or four when centred. In
    // the first case "ccccc" makes the column 5 wide, so "a" gets two spaces on both sides besides
    // the usual one at each pipe. The second column has the minimum of three, and "bb" gets one
    // extra space before it. In the odd case "ab" has three spare places in a width of five: one
    // goes before it and two after.
    const QList<Case> cases{
        {u"centred and right columns"_s, u"| a | bb |\n|:--:|--:|\n| ccccc | d |"_s, 0,
         u"|   a   |  bb |\n| :---: | --: |\n| ccccc |   d |"_s},
        {u"a short row gets empty cells"_s, u"| a | b |\n|---|---|\n| x |"_s, 23,
         u"| a   | b   |\n| --- | --- |\n| x   |     |"_s},
        {u"an escaped pipe is written back and counts as two"_s, u"| a\\|b | c |\n|---|---|"_s, 3,
         u"| a\\|b | c   |\n| ---- | --- |"_s},
        {u"a colon at the start only is left alignment"_s, u"| a |\n|:--|"_s, 2, u"| a   |\n| --- |"_s},
        {u"graphemes, not UTF-16 units"_s,
         u"| 日本 | \U0001F600 |\n|---|---:|\n| 漢字かなカナ | "_s + family + u" |\n| x | "_s + thumb + u" |"_s, 0,
         u"| 日本     |   \U0001F600 |\n| ------ | --: |\n| 漢字かなカナ |   "_s + family + u" |\n| x      |   "_s
             + thumb + u" |"_s},
        {u"odd padding of a centred cell: the larger half after"_s, u"| abcde |\n|:---:|\n| ab |"_s, 0,
         u"| abcde |\n| :---: |\n|  ab   |"_s},
        // ":-:" is no delimiter cell, so a centred column is at least four wide.
        {u"a narrow centred column stays a table"_s, u"| a |\n|:--:|"_s, 0, u"|  a   |\n| :--: |"_s},
        {u"the line after the table stays; CR LF kept"_s, u"| a | b |\r\n|---|---|\r\n| 1 | 2 |\r\nafter"_s, 3,
         u"| a   | b   |\r\n| --- | --- |\r\n| 1   | 2   |\r\nafter"_s},
        {u"caret at the table's end"_s, u"text\n\n|a|\n|--|\n|b|\n"_s, 18, u"text\n\n| a   |\n| --- |\n| b   |\n"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        test::RecordingUi ui;
        TableWindow w(c.text);
        w.select(c.caret);
        const QList<MarkdownTable> before = MarkdownTable::findAll(c.text);
        expectOneStep(w, u"qTidyTable:"_s, c.text, c.expected);
        EXPECT_EQ(ui.beeps, 0);
        // Still the same table: same columns, same alignments.
        const QList<MarkdownTable> after = MarkdownTable::findAll(w.view->noteText());
        ASSERT_EQ(after.size(), 1);
        EXPECT_EQ(after.first().alignments, before.first().alignments);
        EXPECT_EQ(after.first().rows.size(), before.first().rows.size());
        EXPECT_EQ(after.first().rows.first().cells, before.first().rows.first().cells);
        // Wherever the caret was inside the table, it ends up at the end of the tidied table.
        EXPECT_EQ(w.view->selectedRange(), (TextRange{after.first().range.end(), 0}));

        // A tidy table is left alone: no change, no step.
        w.view->clearHistory();
        ASSERT_TRUE(w.view->perform(u"qTidyTable:"_s));
        EXPECT_EQ(w.view->noteText(), c.expected);
        EXPECT_FALSE(w.view->canUndo());
    }
}

TEST(MarkdownTextViewTables, TidyWidensTheTableForARowWithMoreCells)
{
    // The header and delimiter get empty cells; "e" is not dropped.
    const QString text = u"| a | bb |\n|:--:|--:|\n| ccccc | d | e |\n| f |"_s;
    // The third column comes from the row with "e". It has no alignment of its own, so its
    // delimiter is a plain "---", and the short row "f" is filled up to three cells.
    const QString expected =
        u"|   a   |  bb |     |\n| :---: | --: | --- |\n| ccccc |   d | e   |\n|   f   |     |     |"_s;
    test::RecordingUi ui;
    TableWindow w(text);
    w.select(0);
    expectOneStep(w, u"qTidyTable:"_s, text, expected);
    const QList<MarkdownTable> after = MarkdownTable::findAll(w.view->noteText());
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after.first().columnCount(), 3);
    // The rows start with the header and leave out the delimiter line, so index 1 is the first row
    // of the body.
    EXPECT_EQ(after.first().rows[1].cells, (QStringList{u"ccccc"_s, u"d"_s, u"e"_s}));
    w.view->clearHistory();
    ASSERT_TRUE(w.view->perform(u"qTidyTable:"_s));
    EXPECT_FALSE(w.view->canUndo());
    EXPECT_EQ(ui.beeps, 0);
}

TEST(MarkdownTextViewTables, TidyOutsideATableOnlyBeeps)
{
    const QString text = u"text\n\n| a |\n|---|"_s;
    test::RecordingUi ui;
    TableWindow w(text);
    w.select(1, 2);
    // The command counts as handled even though all it does is beep. Text, selection and history
    // stay untouched.
    ASSERT_TRUE(w.view->perform(u"qTidyTable:"_s));
    EXPECT_EQ(ui.beeps, 1);
    EXPECT_EQ(w.view->noteText(), text);
    EXPECT_EQ(w.view->selectedRange(), (TextRange{1, 2}));
    EXPECT_FALSE(w.view->canUndo());
}

// A table list left from before a change must not send a tidy to where the
// table no longer is.
TEST(MarkdownTextViewTables, AStaleTableListIsNotUsed)
{
    const QString table = u"| a |\n|---|"_s;
    test::RecordingUi ui;
    // A plain ViewWindow, because TableWindow could refresh the list and hide what is tested here.
    ViewWindow w(table);
    w.view->tables = MarkdownTable::findAll(table);
    w.view->replaceFromOutside(u"xy\n"_s + table);
    // The old list has the table from 0 to 11, so a caret at 2 seems to be inside it. In the new
    // text the table starts at 3, and position 2 is the end of the "xy" line.
    w.select(2);
    w.view->perform(u"qTidyTable:"_s);
    EXPECT_EQ(w.view->noteText(), u"xy\n"_s + table);
    EXPECT_EQ(ui.beeps, 1);
}

TEST(MarkdownTextViewTables, TabMovesBetweenCells)
{
    struct Case {
        QString name;
        QString text;
        qsizetype caret;
        QList<bool> forward; // one key each: Tab when true, Shift+Tab when false
        QString expected;
        qsizetype caretAfter;
    };
    // "| a | bb |" 0-9, "|---|---|" 11-19, "| c |  |" 21-28: a ends at 3, bb at 8, c at 24;
    // the empty last cell is at its closing pipe, 28.
    const QString t = u"| a | bb |\n|---|---|\n| c |  |"_s;
    // A move puts the caret behind the text of the target cell. An added row starts at 30, after
    // the 29 characters of the table and a line feed, and the caret goes between the two spaces of
    // its first cell, at 32. A further Tab reaches the second cell's closing pipe at 36.
    const QList<Case> cases{
        {u"next cell"_s, t, 2, {true}, t, 8},
        {u"previous cell"_s, t, 8, {false}, t, 3},
        {u"nothing before the first cell"_s, t, 2, {false}, t, 2},
        {u"the delimiter line is in the last header cell"_s, t, 15, {true}, t, 24},
        {u"into an empty cell"_s, t, 24, {true}, t, 28},
        {u"past the last cell a row is added"_s, t, 28, {true}, t + u"\n|  |  |"_s, 32},
        {u"the new row's first cell goes on to its second"_s, t, 28, {true, true}, t + u"\n|  |  |"_s, 36},
        {u"an escaped pipe does not split a cell"_s, u"| a \\| b | c |\n|---|---|"_s, 2, {true, false},
         u"| a \\| b | c |\n|---|---|"_s, 8},
        {u"the added row takes the table's CR LF"_s, u"| a |\r\n|---|"_s, 2, {true}, u"| a |\r\n|---|\r\n|  |"_s, 16},
        {u"outside a table Tab is a tab"_s, u"x\n\n| a |\n|---|"_s, 1, {true}, u"x\t\n\n| a |\n|---|"_s, 2},
        {u"a new row has one empty cell per column"_s, u"| a | b | c |\n|---|---|---|\n| d | e | f |"_s, 39, {true},
         u"| a | b | c |\n|---|---|---|\n| d | e | f |\n|  |  |  |"_s, 44},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        TableWindow w(c.text);
        w.select(c.caret);
        for (const bool forward : c.forward) w.key(forward ? Qt::Key_Tab : Qt::Key_Backtab);
        EXPECT_EQ(w.view->noteText(), c.expected);
        EXPECT_EQ(w.view->selectedRange(), (TextRange{c.caretAfter, 0}));
        // Cases that only move the caret leave nothing to undo. Where a row was added and Tab
        // pressed again, one undo is still enough, since the second key only moved.
        if (c.expected != c.text) {
            w.view->undoEdit();
            EXPECT_EQ(w.view->noteText(), c.text);
            EXPECT_FALSE(w.view->canUndo());
        }
    }
}

TEST(MarkdownTextViewTables, PipePositionsAndCells)
{
    struct Case {
        QString text;
        TextRange range;
        QList<qsizetype> pipes;
        QList<TextRange> cells;
    };
    // Positions count from the start of the note, not of the range: in the third case the first
    // pipe is at 2. Cells come without their outer spaces, and an empty cell is a zero-length
    // range at its closing pipe, as {5, 0} in "| a || b |". In the second case two backslashes
    // escape each other, so the pipe at 3 does split.
    const QList<Case> cases{
        {u"| a \\| b | c |"_s, {0, 14}, {0, 9, 13}, {{2, 6}, {11, 1}}},
        {u"a\\\\|b"_s, {0, 5}, {3}, {{0, 3}, {4, 1}}},
        {u"x\n| a | b |"_s, {2, 9}, {2, 6, 10}, {{4, 1}, {8, 1}}},
        // A backslash at the range's end does not reach past it.
        {u"a\\|"_s, {0, 2}, {}, {{0, 2}}},
        {u"a | b"_s, {0, 5}, {2}, {{0, 1}, {4, 1}}},
        {u"| a || b |"_s, {0, 10}, {0, 4, 5, 9}, {{2, 1}, {5, 0}, {7, 1}}},
        {u"| a | b |"_s, {0, 9}, {0, 4, 8}, {{2, 1}, {6, 1}}},
        {u"|   | x |"_s, {0, 9}, {0, 4, 8}, {{4, 0}, {6, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        ViewWindow w(c.text);
        EXPECT_EQ(w.view->pipePositions(c.range), c.pipes);
        EXPECT_EQ(w.view->cellRanges(c.range), c.cells);
    }
}

TEST(MarkdownTextViewTables, AWidthChangeLaysOutOnceItSettles)
{
    TableWindow w(u"| a |\n|---|"_s);
    int changes = 0;
    w.view->onWidthChange = [&] { ++changes; };
    test::spin(120);
    ASSERT_EQ(changes, 0); // no table is drawn as a grid yet
    // Set by hand here; the callback is expected only when some table is drawn as a grid.
    w.view->tables.first().rendered = true;
    // A live resize: several sizes in a row.
    for (const int width : {800, 760, 700}) w.window->resize(width, 600);
    EXPECT_TRUE(test::waitUntil([&] { return changes > 0; }, 2000));
    // Waits on after the first call, so that a second one for the other sizes would be counted.
    // Three resizes have to end in one call.
    test::spin(120);
    EXPECT_EQ(changes, 1);

    // A point or less only moves the inset.
    w.window->resize(701, 600);
    test::spin(120);
    EXPECT_EQ(changes, 1);

    // Nothing whose width follows the column: no layout.
    w.view->tables.clear();
    w.window->resize(600, 600);
    test::spin(120);
    EXPECT_EQ(changes, 1);
}

} // namespace
} // namespace wenk

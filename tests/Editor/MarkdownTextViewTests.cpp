/*
 * Checks how the text view edits a note through keys, paste, named commands, undo and changes from
 * outside. A test usually puts a text and a selection in a window of its own, acts, and compares
 * the note's exact text, line breaks included. Positions count UTF-16 units of that text, so CR LF
 * takes two. History belongs to the window, which is why each case makes a new one, while the
 * clipboard is shared and has to be set before it is used.
 */
#include "Editor/MarkdownTextView.h"

#include "EditorTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QMimeData>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace wenk {
namespace {

using test::ViewWindow;

TEST(MarkdownTextViewKeys, ReturnContinuesAndEndsAList)
{
    ViewWindow w;
    w.type(u"- a"_s);
    w.key(Qt::Key_Return);
    w.type(u"b"_s);
    w.key(Qt::Key_Return);
    EXPECT_EQ(w.view->noteText(), u"- a\n- b\n- "_s);
    // Return on an empty item ends the list without a new line ...
    w.key(Qt::Key_Return);
    EXPECT_EQ(w.view->noteText(), u"- a\n- b\n"_s);
    // "- a\n" and "- b\n" are four characters each, so 8 is the start of the now empty last line.
    EXPECT_EQ(w.view->selectedRange().location, 8);
    // ... and only the next one breaks the line.
    w.key(Qt::Key_Return);
    EXPECT_EQ(w.view->noteText(), u"- a\n- b\n\n"_s);
}

// Shift+Return writes the note's own line break (never U+2028, which no
// Markdown reader takes for a break) and does not continue the list.
TEST(MarkdownTextViewKeys, ReturnContinuesEachKindOfItemAndShiftReturnOnlyBreaks)
{
    struct Case {
        QString text;
        QString expected;
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
        Qt::Key key = Qt::Key_Return;
    };
    // Continuing a ticked to-do gives an open one, a number goes up by one even when it gets
    // longer (9 to 10), and a leading tab is repeated. Shift+Return writes only the break, as CR
    // LF if the note uses that. The keypad's Enter adds a modifier of its own, which must not keep
    // it from acting like Return.
    const QList<Case> cases{
        {u"- [x] done"_s, u"- [x] done\n- [ ] "_s},
        {u"\t* deep"_s, u"\t* deep\n\t* "_s},
        {u"9. nine"_s, u"9. nine\n10. "_s},
        {u"> said"_s, u"> said\n> "_s},
        {u"plain"_s, u"plain\n"_s},
        {u"- a"_s, u"- a\n"_s, Qt::ShiftModifier},
        {u"- [ ] task"_s, u"- [ ] task\n"_s, Qt::ShiftModifier},
        {u"plain\r\nend"_s, u"plain\r\nend\r\n"_s, Qt::ShiftModifier},
        {u"x"_s, u"x\n"_s, Qt::ShiftModifier | Qt::KeypadModifier, Qt::Key_Enter},
    };
    for (const Case &c : cases) {
        ViewWindow w(c.text);
        w.select(c.text.size());
        w.key(c.key, c.modifiers);
        EXPECT_EQ(w.view->noteText(), c.expected) << c.text.toStdString();
        EXPECT_FALSE(w.view->noteText().contains(QChar(0x2028))) << c.text.toStdString();
    }
}

TEST(MarkdownTextViewKeys, TabAndShiftTabIndentListLines)
{
    ViewWindow w(u"1. one"_s);
    w.select(3);
    w.key(Qt::Key_Tab);
    // On a list line the tab goes to the start of the line, not to the caret, and the caret moves
    // along from 3 to 4.
    EXPECT_EQ(w.view->noteText(), u"\t1. one"_s);
    EXPECT_EQ(w.view->selectedRange().location, 4);
    w.key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(w.view->noteText(), u"1. one"_s);

    ViewWindow quote(u"> q"_s);
    quote.select(3);
    quote.key(Qt::Key_Tab);
    // A quote is not a list item, so Tab inserts a tab at the caret.
    EXPECT_EQ(quote.view->noteText(), u"> q\t"_s);

    ViewWindow three(u"a\n\nb\nc"_s);
    three.select(0, 6);
    three.key(Qt::Key_Tab);
    EXPECT_EQ(three.view->noteText(), u"\ta\n\n\tb\n\tc"_s);
    // A selection over several lines indents plain lines too but skips the blank one. Three tabs
    // were added, so the selection grows from 6 to 9.
    EXPECT_EQ(three.view->selectedRange(), (TextRange{0, 9}));

    ViewWindow spaces(u"      x"_s);
    spaces.select(7);
    spaces.key(Qt::Key_Backtab, Qt::ShiftModifier);
    // One level is a tab or up to four spaces: six spaces leave two, and below, the tab alone goes
    // and both spaces stay.
    EXPECT_EQ(spaces.view->noteText(), u"  x"_s);
    ViewWindow tabThenSpaces(u"\t  x"_s);
    tabThenSpaces.select(4);
    tabThenSpaces.key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(tabThenSpaces.view->noteText(), u"  x"_s);
}

TEST(MarkdownTextViewKeys, BackspaceAfterAMarker)
{
    struct Case {
        QString text;
        qsizetype caret;
        QString expected;
    };
    // Right behind a marker, Backspace takes the prefix apart from the outside: first the
    // indentation, then the marker with its box. In the last case the caret at 4 is behind "it",
    // so only the "t" goes.
    const QList<Case> cases{
        {u"  - "_s, 4, u"- "_s},       // one indent unit, the marker stays
        {u"- "_s, 2, u""_s},           // then the marker goes
        {u"- [ ] "_s, 6, u""_s},       // a to-do's whole prefix in one stroke
        {u"- item"_s, 4, u"- iem"_s},  // inside the text: one character
    };
    for (const Case &c : cases) {
        ViewWindow w(c.text);
        w.select(c.caret);
        w.key(Qt::Key_Backspace);
        EXPECT_EQ(w.view->noteText(), c.expected) << c.text.toStdString();
    }
}

TEST(MarkdownTextViewKeys, TypedPairsWrapASelectionOnly)
{
    ViewWindow w(u"a word here"_s);
    w.select(2, 4);
    w.type(u"("_s);
    EXPECT_EQ(w.view->noteText(), u"a (word) here"_s);
    // The opening bracket moves the word one place to the right, and it stays selected, so another
    // pair could be put around it.
    EXPECT_EQ(w.view->selectedRange(), (TextRange{3, 4}));
    w.select(0);
    w.type(u"("_s);
    // Without a selection just the typed character is inserted, with no closing partner.
    EXPECT_EQ(w.view->noteText(), u"(a (word) here"_s);
}

TEST(MarkdownTextViewKeys, EscapeGoesToTheOwner)
{
    ViewWindow w(u"x"_s);
    int escapes = 0;
    // The view does nothing to the text on Escape; it passes the key on through this callback,
    // once for each press.
    w.view->onEscape = [&] { ++escapes; };
    w.key(Qt::Key_Escape);
    EXPECT_EQ(escapes, 1);
}

TEST(MarkdownTextViewPaste, AnAddressOverASelectionBecomesALink)
{
    ViewWindow w(u"see docs now"_s);
    // The trailing space and line feed are there on purpose: they are trimmed when the address
    // becomes a link target and kept when it is pasted as plain text further down.
    QApplication::clipboard()->setText(u"https://example.com/a \n"_s);
    w.select(4, 4);
    w.view->paste();
    EXPECT_EQ(w.view->noteText(), u"see [docs](https://example.com/a) now"_s);
    // The caret goes behind the link: "see " is 4, "[docs]" is 6, and the address of 21 characters
    // with its parentheses is 23, together 33.
    EXPECT_EQ(w.view->selectedRange(), (TextRange{33, 0}));
    w.select(0);
    w.view->paste();
    EXPECT_TRUE(w.view->noteText().startsWith(u"https://example.com/a \nsee"_s));
}

TEST(MarkdownTextViewPaste, PastedLinesTakeTheNotesBreaks)
{
    ViewWindow w(u"a\r\nb"_s);
    QApplication::clipboard()->setText(u"x\ny"_s);
    // The caret is between "a" and its CR LF. The pasted line feed becomes CR LF as well, so the
    // note does not end up with mixed breaks.
    w.select(1);
    w.view->paste();
    EXPECT_EQ(w.view->noteText(), u"ax\r\ny\r\nb"_s);
}

// Each command is one undo step; undo gives back the exact bytes and redo the result.
TEST(MarkdownTextViewCommands, EachCommandIsOneUndoStep)
{
    struct Case {
        QString command;
        QString text;
        TextRange selection;
        QString expected;
        TextRange selected;
    };
    // Inline commands keep the same word selected: bold on {2, 4} gives {4, 4}, moved by the two
    // stars, and running it again goes back. A heading command removes its own level but replaces
    // another one. Line commands with a bare caret mostly leave it at the end of the line, so "##
    // Title" gives 8, while indenting keeps it at its place in the text. With several lines
    // selected the whole result is selected: two to-dos of 7 characters and a CR LF make 16.
    const QList<Case> cases{
        {u"qBold:"_s, u"a word"_s, {2, 4}, u"a **word**"_s, {4, 4}},
        {u"qBold:"_s, u"a **word**"_s, {4, 4}, u"a word"_s, {2, 4}},
        {u"qBold:"_s, u"word"_s, {2, 0}, u"wo****rd"_s, {4, 0}},
        {u"qBold:"_s, u"ab"_s, {0, 2}, u"**ab**"_s, {2, 2}},
        {u"qItalic:"_s, u"**w**"_s, {2, 1}, u"*w*"_s, {1, 1}},
        {u"qCode:"_s, u"`x`"_s, {1, 1}, u"x"_s, {0, 1}},
        {u"qHeading2:"_s, u"## Title"_s, {3, 0}, u"Title"_s, {5, 0}},
        {u"qHeading2:"_s, u"# Title"_s, {3, 0}, u"## Title"_s, {8, 0}},
        {u"qBody:"_s, u"# a\n## b\n### c"_s, {0, 14}, u"a\nb\nc"_s, {0, 5}},
        {u"qTodo:"_s, u"- item"_s, {3, 0}, u"- [ ] item"_s, {10, 0}},
        {u"qTodo:"_s, u"a\r\nb"_s, {0, 4}, u"- [ ] a\r\n- [ ] b"_s, {0, 16}},
        {u"qToggleDone:"_s, u"- [ ] x"_s, {0, 0}, u"- [x] x"_s, {7, 0}},
        {u"qBullets:"_s, u"x"_s, {0, 0}, u"- x"_s, {3, 0}},
        {u"qQuote:"_s, u"x"_s, {0, 0}, u"> x"_s, {3, 0}},
        {u"qNumbered:"_s, u"x\ny"_s, {0, 3}, u"1. x\n2. y"_s, {0, 9}},
        {u"qIndent:"_s, u"text"_s, {2, 0}, u"\ttext"_s, {3, 0}},
        {u"qOutdent:"_s, u"    text"_s, {6, 0}, u"text"_s, {2, 0}},
        {u"qCodeBlock:"_s, u""_s, {0, 0}, u"```\n\n```"_s, {4, 0}},
        {u"qCodeBlock:"_s, u"ab"_s, {1, 0}, u"a\n```\n\n```b"_s, {6, 0}},
        {u"qCodeBlock:"_s, u"x\ny"_s, {0, 3}, u"```\nx\ny\n```"_s, {0, 11}},
        {u"qRule:"_s, u""_s, {0, 0}, u"---\n"_s, {4, 0}},
        {u"qRule:"_s, u"text\nmore"_s, {2, 0}, u"text\n---\n\nmore"_s, {9, 0}},
        {u"qMoveUp:"_s, u"a\nb\nc"_s, {2, 0}, u"b\na\nc"_s, {0, 0}},
        {u"qMoveDown:"_s, u"a\nb\nc"_s, {2, 0}, u"a\nc\nb"_s, {4, 0}},
        {u"qMoveUp:"_s, u"a\r\nb\r\nc"_s, {6, 0}, u"a\r\nc\r\nb"_s, {3, 0}},
        {u"qMoveDown:"_s, u"a\r\nb\r\nc"_s, {0, 0}, u"b\r\na\r\nc"_s, {3, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command.toStdString() + " on " + c.text.toStdString());
        ViewWindow w(c.text);
        w.select(c.selection.location, c.selection.length);
        QSignalSpy edits(w.view, &MarkdownTextView::edited);
        ASSERT_TRUE(w.view->perform(c.command));
        EXPECT_EQ(w.view->noteText(), c.expected);
        EXPECT_EQ(w.view->selectedRange(), c.selected);
        // Also holds for commands that change several lines: listeners hear of one edit, not one
        // for each line.
        EXPECT_EQ(edits.count(), 1);
        w.view->undoEdit();
        EXPECT_EQ(w.view->noteText(), c.text);
        // An empty history after a single undo shows that the command did not leave a second step
        // behind.
        EXPECT_FALSE(w.view->canUndo());
        w.view->redoEdit();
        EXPECT_EQ(w.view->noteText(), c.expected);
    }
}

TEST(MarkdownTextViewCommands, MovingAtTheEdgesChangesNothing)
{
    ViewWindow w(u"a\nb"_s);
    // The first line has nothing above it and the last nothing below it. Both commands leave the
    // text alone and add no step to the history.
    w.select(0);
    w.view->perform(u"qMoveUp:"_s);
    w.select(3);
    w.view->perform(u"qMoveDown:"_s);
    EXPECT_EQ(w.view->noteText(), u"a\nb"_s);
    EXPECT_FALSE(w.view->canUndo());
    // The line before a last line without an ending moves down and becomes last.
    w.select(0);
    w.view->perform(u"qMoveDown:"_s);
    EXPECT_EQ(w.view->noteText(), u"b\na"_s);
}

TEST(MarkdownTextViewCommands, LinkUsesAnAddressOnTheClipboard)
{
    QApplication::clipboard()->setText(u"not an address"_s);
    ViewWindow w(u"a word"_s);
    w.select(2, 4);
    w.view->perform(u"qLink:"_s);
    EXPECT_EQ(w.view->noteText(), u"a [word]()"_s);
    // The clipboard holds no address, so the target stays empty and the caret waits between the
    // parentheses, at 9 of 10.
    EXPECT_EQ(w.view->selectedRange(), (TextRange{9, 0}));

    QApplication::clipboard()->setText(u"https://x.org"_s);
    ViewWindow empty(u""_s);
    empty.view->perform(u"qLink:"_s);
    EXPECT_EQ(empty.view->noteText(), u"[](https://x.org)"_s);
    // Here the target is filled in and the link text is missing, so the caret goes between the
    // square brackets.
    EXPECT_EQ(empty.view->selectedRange(), (TextRange{1, 0}));
}

TEST(MarkdownTextViewCommands, DateIsTheLocalDay)
{
    ViewWindow w;
    w.view->perform(u"qDate:"_s);
    EXPECT_EQ(w.view->noteText(), QDate::currentDate().toString(Qt::ISODate));
}

TEST(MarkdownTextViewCommands, ShortcutsRunCommands)
{
    ViewWindow w(u"x"_s);
    w.select(0, 1);
    w.key(Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(w.view->noteText(), u"**x**"_s);
    w.key(Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(w.view->noteText(), u"## **x**"_s);
    // The two commands above are separate steps, so one undo removes only the heading and leaves
    // the bold.
    w.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w.view->noteText(), u"**x**"_s);
    w.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(w.view->noteText(), u"## **x**"_s);
}

TEST(MarkdownTextViewHistory, TypingCoalescesUntilTheCaretMoves)
{
    ViewWindow w;
    w.type(u"hello"_s);
    w.key(Qt::Key_Backspace);
    w.key(Qt::Key_Backspace);
    // Moving the caret ends the running step, so the X typed next gets a step of its own. Typing
    // and deleting do not share a step either, even with no move between them.
    w.key(Qt::Key_Left);
    w.type(u"X"_s);
    EXPECT_EQ(w.view->noteText(), u"heXl"_s);
    w.view->undoEdit(); // the X, typed after the caret moved
    EXPECT_EQ(w.view->noteText(), u"hel"_s);
    w.view->undoEdit(); // both Backspaces
    EXPECT_EQ(w.view->noteText(), u"hello"_s);
    w.view->undoEdit(); // the word
    EXPECT_EQ(w.view->noteText(), u""_s);
    EXPECT_FALSE(w.view->canUndo());
}

TEST(MarkdownTextViewHistory, ReadOnlyRefusesEveryChange)
{
    ViewWindow w(u"sealed"_s);
    w.view->setReadOnly(true);
    // Tries each way in separately: typed text, a key with its own handling, a direct
    // replaceRange(), which reports the refusal by returning false, and a named command.
    w.type(u"x"_s);
    w.key(Qt::Key_Return);
    EXPECT_FALSE(w.view->replaceRange({0, 1}, u"S"_s));
    w.view->perform(u"qBold:"_s);
    EXPECT_EQ(w.view->noteText(), u"sealed"_s);
}

// Editing one place of a note full of unusual characters changes only that place.
TEST(MarkdownTextViewText, EveryByteOutsideAnEditStays)
{
    // Mixes CR LF, a lone CR, both Unicode separators, a no-break space and an emoji of two units.
    // QTextDocument's plain text would turn several of these into line feeds or ordinary spaces,
    // so the view has to keep the originals itself.
    const QString note = u"# Title\r\nline\ralone\u2028soft\u2029para\u00a0nbsp 😀\r\n- item\r\nend"_s;
    ViewWindow w(note);
    const qsizetype at = note.indexOf(u"soft"_s);
    w.select(at);
    w.type(u"X"_s);
    QString expected = note;
    expected.insert(at, u"X"_s);
    EXPECT_EQ(w.view->noteText(), expected);
    // Return in a CR LF note writes CR LF; Backspace takes the pair back whole.
    const qsizetype end = expected.indexOf(u"item"_s) + 4;
    w.select(end);
    w.key(Qt::Key_Return);
    // Return continues the list, so besides the break it writes a new marker, four units in all.
    expected.insert(end, u"\r\n- "_s);
    EXPECT_EQ(w.view->noteText(), expected);
    w.key(Qt::Key_Backspace);
    // The first Backspace removes the marker "- " and the second the CR LF as a pair. Together
    // they take back the four units that Return added.
    w.key(Qt::Key_Backspace);
    expected.remove(end, 4);
    EXPECT_EQ(w.view->noteText(), expected);
    // Copying gives the note's own characters.
    w.select(0, expected.size());
    w.view->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), expected);
}

// A long text makes the scroll bar appear while it loads; the view must still hold it once.
TEST(MarkdownTextViewText, LoadingALongNoteAfterAShortOne)
{
    ViewWindow w(u"short"_s);
    const QString longText = u"a line of the long note\n"_s.repeated(2000);
    QSignalSpy edits(w.view, &MarkdownTextView::edited);
    w.view->loadText(longText);
    EXPECT_EQ(w.view->noteText(), longText);
    // Qt counts one more character than the text has, for the end of the last block. Text inserted
    // twice would give nearly double the number.
    EXPECT_EQ(w.view->document()->characterCount(), longText.size() + 1);
    // Loading a note is not an edit, so nothing that listens for changes may hear of it.
    EXPECT_EQ(edits.count(), 0);
}

TEST(MarkdownTextViewText, OutsideChangesReplaceOnlyWhatDiffers)
{
    ViewWindow w(u"one\r\ntwo\r\nthree"_s);
    w.select(w.view->noteText().size());
    // Makes a step to undo, so that the check at the end has a history to see cleared.
    w.type(u"!"_s);
    ASSERT_TRUE(w.view->canUndo());
    const TextEdit edit = w.view->replaceFromOutside(u"one\r\n2\r\nthree!"_s);
    EXPECT_EQ(w.view->noteText(), u"one\r\n2\r\nthree!"_s);
    // Only "two" differs: the common start "one\r\n" is 5 long, and everything from the next CR LF
    // on, the typed "!" included, is the common end. So three units are replaced by one.
    EXPECT_EQ(edit.location, 5);
    EXPECT_EQ(edit.removed, 3);
    EXPECT_EQ(edit.added, 1);
    // Nothing to undo onto a text that is gone.
    EXPECT_FALSE(w.view->canUndo());
}

} // namespace
} // namespace wenk

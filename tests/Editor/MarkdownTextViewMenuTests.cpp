/*
 * Checks the editor's context menu and the commands behind it: copying in several formats, pasting
 * as a code block and turning a selection into a new note. Most tests build a fresh menu with
 * contextMenu(), look an item up by title, trigger it and then compare the note or the clipboard.
 * The new-note tests put a whole editor over a store instead, because the command changes the
 * library as well as the text. The clipboard belongs to the whole process, so a test sets it
 * before any step that reads it. RTF is also read back by an external program, and where that
 * gives nothing the rest of the test is skipped.
 */
#include "Editor/MarkdownTextView.h"

#include "Appearance/Prefs.h"
#include "Appearance/Theme.h"
#include "EditorTestSupport.h"
#include "Markdown/RtfWriter.h"
#include "support/RecordingUi.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryFile>
#include <QTextDocument>

using namespace Qt::StringLiterals;

namespace wenk {
namespace {

using test::ViewWindow;

// The text unrtf reads out of RTF; none when unrtf is not there. Its text
// output knows no characters outside Latin-1, so it writes HTML, whose
// character references are read here.
std::optional<QString> unrtf(const QByteArray &rtf)
{
    // The program reads the file by name, so the bytes must leave the write buffer through flush()
    // before it starts. The file is deleted when this object goes out of scope, which is after the
    // process has ended.
    QTemporaryFile file;
    if (!file.open()) return std::nullopt;
    file.write(rtf);
    file.flush();
    QProcess process;
    process.start(u"unrtf"_s, {u"--html"_s, u"--nopict"_s, file.fileName()});
    // waitForFinished() is also false when the program could not be started, so a missing program,
    // a run over ten seconds and a non-zero exit code all give nullopt.
    if (!process.waitForFinished(10000) || process.exitCode() != 0) return std::nullopt;
    QTextDocument read;
    read.setHtml(QString::fromUtf8(process.readAllStandardOutput()));
    return read.toPlainText();
}

// The titles of a menu's items, "-" for separators, "(disabled)" after a disabled one.
QStringList titles(const QMenu &menu)
{
    QStringList out;
    for (const QAction *action : menu.actions())
        out.append(action->isSeparator() ? u"-"_s : action->text() + (action->isEnabled() ? u""_s : u" (disabled)"_s));
    return out;
}

// Searches depth first in menu order and returns the first match, or null. Only the part before
// the tab is compared, so "Bold\tCtrl+B" is found as "Bold". Separators have no such title and no
// submenu, so they fall through. Callers that trigger the result at once rely on the title being
// there.
QAction *item(QMenu &menu, const QString &title)
{
    for (QAction *action : menu.actions()) {
        if (action->text().section(u'\t', 0, 0) == title) return action;
        if (action->menu())
            if (QAction *inside = item(*action->menu(), title)) return inside;
    }
    return nullptr;
}

// Asks the clipboard anew on each call, because a copy replaces its data object. A reference kept
// from before a copy must not be used after it.
const QMimeData &clipboard() { return *QApplication::clipboard()->mimeData(); }

TEST(MarkdownTextViewMenu, ATodoLineCopiesInFourFormats)
{
    ViewWindow w(u"- [ ] **buy** milk"_s);
    w.select(3); // nothing selected: the whole note
    std::unique_ptr<QMenu> menu(w.view->contextMenu());

    item(*menu, u"Markdown"_s)->trigger();
    EXPECT_EQ(clipboard().text(), u"- [ ] **buy** milk"_s);
    item(*menu, u"Plain Text"_s)->trigger();
    EXPECT_TRUE(clipboard().text().contains(u"buy milk"_s)) << clipboard().text().toStdString();
    EXPECT_FALSE(clipboard().text().contains(u"**"_s));

    item(*menu, u"HTML"_s)->trigger();
    const QString html = clipboard().html();
    EXPECT_TRUE(html.startsWith(u"<meta charset=\"utf-8\">\n"_s));
    EXPECT_TRUE(html.contains(u"<input"_s) && html.contains(u"checkbox"_s));
    // The text flavour holds the bare fragment and the HTML flavour the same fragment behind the
    // charset line, so joining the two by hand must give the HTML flavour exactly.
    EXPECT_EQ(u"<meta charset=\"utf-8\">\n"_s + clipboard().text(), html) << "the fragment is the text";

    item(*menu, u"Rich Text"_s)->trigger();
    const QByteArray rtf = clipboard().data(u"text/rtf"_s);
    ASSERT_TRUE(rtf.startsWith("{\\rtf1")) << rtf.constData();
    // The HTML of the previous step must be gone: each copy replaces the whole clipboard content
    // rather than adding a flavour to it.
    EXPECT_FALSE(clipboard().hasHtml());
    EXPECT_TRUE(clipboard().text().contains(u"☐"_s) && clipboard().text().contains(u"buy milk"_s));
    const auto read = unrtf(rtf);
    // The skip comes after the checks that need no external program, so those count on every
    // machine.
    if (!read) GTEST_SKIP() << "unrtf is not installed";
    EXPECT_TRUE(read->contains(u"☐"_s)) << read->toStdString();
    EXPECT_TRUE(read->contains(u"buy milk"_s)) << read->toStdString();
}

TEST(MarkdownTextViewMenu, TheRtfWriterKeepsStylesAndEveryCharacter)
{
    // Builds the document by hand, with two runs of different style in one paragraph and a centred
    // paragraph after it, so that each RTF control word can be traced to one setting.
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextCharFormat plain;
    plain.setFontFamilies({u"Serif"_s});
    plain.setFontPointSize(12);
    cursor.insertText(u"plain {a\\b} 日本 \U0001F600 café"_s, plain);
    QTextCharFormat styled = plain;
    styled.setFontPointSize(20);
    styled.setFontWeight(QFont::Bold);
    styled.setFontItalic(true);
    styled.setFontUnderline(true);
    styled.setFontStrikeOut(true);
    styled.setForeground(QColor(200, 10, 20));
    cursor.insertText(u" loud"_s, styled);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    cursor.insertBlock(centred, plain);
    cursor.insertText(u"second"_s);
    const QByteArray rtf = RtfWriter::write(document);
    // Font sizes are in half points: 12 becomes \fs24 and 20 becomes \fs40. Braces and backslashes
    // are escaped. Each UTF-16 unit outside ASCII is a signed 16-bit decimal with "?" as the
    // fallback: U+65E5 is 26085, while the emoji's first surrogate 0xD83D is 55357, written as
    // 55357 - 65536 = -10179.
    for (const char *piece : {"{\\f1\\fs24 plain \\{a\\\\b\\} \\u26085?\\u26412? \\u-10179?\\u-8704? caf\\u233?}",
                              "{\\f1\\fs40\\b\\i\\ul\\strike\\cf1  loud}", "\\red200\\green10\\blue20;",
                              "\\pard\\qc", "second}\\par"})
        EXPECT_TRUE(rtf.contains(piece)) << piece << "\n" << rtf.constData();
    // The cast matters: where char is signed, a byte above 0x7F would be negative and pass the
    // comparison.
    for (const char c : rtf) EXPECT_LT(uchar(c), 0x80);
    QTextDocument empty;
    // An empty document gives no bytes at all, not a header without content.
    EXPECT_TRUE(RtfWriter::write(empty).isEmpty());

    const auto read = unrtf(rtf);
    if (!read) GTEST_SKIP() << "unrtf is not installed";
    // simplified() turns the paragraph break and any doubled spaces into single spaces, so the
    // comparison is about characters and not about layout.
    EXPECT_EQ(read->simplified(), u"plain {a\\b} 日本 \U0001F600 café loud second"_s);

    // Headings come out larger than the text below them.
    const QByteArray heading = RtfWriter::write(*MarkdownTextView::richDocument(u"# Head\n\nbody"_s, QString()));
    // \fs44 is 22 points. The closing brace right after "Head" shows that the heading's style ends
    // with its run.
    EXPECT_TRUE(heading.contains("\\fs44\\b\\cf1 Head}")) << heading.constData();
}

TEST(MarkdownTextViewMenu, OurItemsComeFirstAndReadOnlyDisablesChanges)
{
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "editable");
        ViewWindow w(u"one two"_s);
        w.view->setReadOnly(readOnly);
        w.select(0, 3);
        // With text on the clipboard, the read-only state alone decides here whether Paste as Code
        // Block is enabled.
        QApplication::clipboard()->setText(u"code"_s);
        std::unique_ptr<QMenu> menu(w.view->contextMenu());
        // Only the first six entries are compared in full. What follows is Qt's standard menu,
        // whose items are not pinned here.
        const QStringList top = titles(*menu).mid(0, 6);
        // No store behind this view, so no note can be made from it.
        EXPECT_EQ(top, (QStringList{u"Format"_s, u"Copy As"_s, u"-"_s, u"New Note from Selection (disabled)"_s,
                                    readOnly ? u"Paste as Code Block (disabled)"_s : u"Paste as Code Block"_s, u"-"_s}));
        EXPECT_GT(menu->actions().size(), 6) << "the standard items follow";
        EXPECT_FALSE(menu->actions().last()->isSeparator());

        const QStringList format = titles(*menu->actions()[0]->menu());
        // An assertion rather than an expectation, since the fixed indices below need a list of
        // this length. The 19 entries include the separators.
        ASSERT_EQ(format.size(), 19);
        EXPECT_EQ(format[0], readOnly ? u"Bold\tCtrl+B (disabled)"_s : u"Bold\tCtrl+B"_s);
        EXPECT_EQ(format[8], u"-"_s);
        EXPECT_EQ(format[13], u"-"_s);
        for (const QAction *action : menu->actions()[0]->menu()->actions()) {
            if (!action->isSeparator() && readOnly) {
                EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
            }
        }
        // Copying changes nothing in the note, so these items stay enabled in both rounds of the
        // loop.
        for (const QString &title : titles(*menu->actions()[1]->menu())) EXPECT_FALSE(title.endsWith(u"(disabled)"_s));

        // A Format item runs its command, and the standard Undo takes it back.
        if (!readOnly) {
            item(*menu, u"Bold"_s)->trigger();
            EXPECT_EQ(w.view->noteText(), u"**one** two"_s);
            // The first menu was built when there was nothing to undo, so a second one is built
            // after the edit. Undo is found by its object name, which does not depend on the
            // language or on the shortcut in its title.
            std::unique_ptr<QMenu> again(w.view->contextMenu());
            QAction *undo = again->findChild<QAction *>(u"edit-undo"_s);
            ASSERT_TRUE(undo && undo->isEnabled());
            undo->trigger();
            EXPECT_EQ(w.view->noteText(), u"one two"_s);
        }
    }
}

TEST(MarkdownTextViewMenu, TheMenuKeepsTheSelectionOfTheRightClick)
{
    ViewWindow w(u"alpha beta gamma"_s);
    w.select(6, 4);
    // Pressed far from the selection.
    QTest::mousePress(w.view->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(400, 300));
    w.select(0, 0); // whatever the press did, the menu has the earlier range
    std::unique_ptr<QMenu> menu(w.view->contextMenu());
    QTest::mouseRelease(w.view->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(400, 300));
    EXPECT_TRUE(item(*menu, u"New Note from Selection"_s)); // present; enabled only with a store
    item(*menu, u"Markdown"_s)->trigger();
    EXPECT_EQ(clipboard().text(), u"beta"_s);

    // Text grown shorter than the carried range: the selection now counts.
    w.select(6, 4);
    QTest::mousePress(w.view->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(400, 300));
    std::unique_ptr<QMenu> later(w.view->contextMenu());
    // The carried range ends at 10 but the note is now two characters long. The last argument sets
    // the selection to the first character, and that is what the already open menu copies.
    w.view->replaceRange({0, w.view->noteText().size()}, u"ab"_s, TextRange{0, 1});
    item(*later, u"Markdown"_s)->trigger();
    EXPECT_EQ(clipboard().text(), u"a"_s);
}

TEST(MarkdownTextViewMenu, PasteAsCodeBlockFencesTheClipboard)
{
    struct Case {
        QString name;
        QString text;
        TextRange range;
        QString clipboard;
        QString expected;
    };
    // The fence is one backtick longer than the longest run inside and at least three: no run
    // gives three, a run of three gives four, a run of four gives five. Line breaks at the end of
    // the clipboard text are dropped before the closing fence. A break is added only where the
    // note has none: in the last case the selection 0 to 2 already stands before a line feed, so
    // nothing is put between the fence and it.
    const QList<Case> cases{
        {u"at the start of a line"_s, u""_s, {0, 0}, u"x = 1\n\n"_s, u"```\nx = 1\n```"_s},
        {u"three backticks inside: a fence of four"_s, u""_s, {0, 0}, u"a ```b```"_s, u"````\na ```b```\n````"_s},
        {u"four inside: five"_s, u""_s, {0, 0}, u"````"_s, u"`````\n````\n`````"_s},
        {u"mid-line: a line break before and after"_s, u"abcd"_s, {2, 0}, u"x"_s, u"ab\n```\nx\n```\ncd"_s},
        {u"over a selection before a line feed"_s, u"ab\ncd"_s, {0, 2}, u"x\r\n"_s, u"```\nx\n```\ncd"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        ViewWindow w(c.text);
        w.select(c.range.location, c.range.length);
        QApplication::clipboard()->setText(c.clipboard);
        ASSERT_TRUE(w.view->perform(u"qPasteAsCodeBlock:"_s));
        EXPECT_EQ(w.view->noteText(), c.expected);
        // A single undo has to take back the fences, the added line breaks and the replaced
        // selection together.
        w.view->undoEdit();
        EXPECT_EQ(w.view->noteText(), c.text) << "one undo step";
    }
    // With an empty clipboard the note stays as it is, and no empty fence is written.
    ViewWindow w(u"ab"_s);
    QApplication::clipboard()->clear();
    w.view->pasteAsCodeBlock();
    EXPECT_EQ(w.view->noteText(), u"ab"_s);
}

// An editor on a note of a folder library, as the main window shows it.
class NewNoteTest : public test::EditorFixture {
protected:
    // In a folder library at `relative`; in the built-in library without one.
    void showLibraryNote(const QString &relative, const QString &text)
    {
        test::installAppKeys();
        // The editor was given the store by reference, so the old window has to go before
        // makeStore() sets up another one. That lets a test call this method once per case.
        window.reset();
        makeStore();
        if (relative.isEmpty()) {
            store->loadBuiltIn();
            settle();
            noteID = store->create(text).id;
        } else {
            // The file is written before the library is opened, so that the note is already known
            // when it is looked up by its path.
            test::writeFile(path(relative), text.toUtf8());
            open();
            noteID = noteAt(relative)->id;
        }
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        // The window is the editor's parent and deletes it. The editor pointer does not own
        // anything and is invalid between window.reset() and this line.
        editor = new EditorView(*store, input(text), window.get());
        layout->addWidget(editor);
        window->resize(700, 500);
        window->show();
        editor->textView()->setFocus();
    }
    // Returns the first note with this title, trashed or not, or null. The pointer leads into the
    // store's own notes, so copy the id rather than keep the pointer across a change to the store.
    const Note *titled(const QString &title) const
    {
        for (const Note &note : store->notes())
            if (note.title() == title) return &note;
        return nullptr;
    }
};

TEST_F(NewNoteTest, TheLinkFollowsTheLinkStyle)
{
    struct Case {
        QString linkStyle;
        QString expected;
    };
    const QList<Case> cases{
        {u"markdown"_s, u"See \n\n[My Plan](My%20Plan.md)\nend"_s},
        {u"wiki"_s, u"See \n\n[[My Plan]]\nend"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.linkStyle.toStdString());
        defaults->set(QString(Prefs::linkStyle), c.linkStyle);
        showLibraryNote(u"sub/a.md"_s, u"See \n\nMy Plan\nsteps\n\n\nend"_s);
        // The line feeds before the selection stay; of those after it, one stays after the link.
        view().setSelectedRange({4, 18});
        ASSERT_TRUE(view().perform(u"qNewNoteFromSelection:"_s));
        EXPECT_EQ(view().noteText(), c.expected);
        const Note *made = titled(u"My Plan"_s);
        ASSERT_TRUE(made);
        // The new note lands in the folder of the note it came from, which is why the link needs
        // no folder in front of the file name.
        EXPECT_EQ(made->folderPath, u"sub"_s);
        // The first selected line serves as title and heading, and it is still kept in the body
        // below, so no selected text is lost.
        EXPECT_EQ(made->loadText(), u"# My Plan\n\nMy Plan\nsteps\n"_s);
        EXPECT_EQ(view().undoActionName(), u"New Note from Selection"_s);
        EXPECT_EQ(editor->currentID(), noteID) << "the editor stays on its note";
    }
}

TEST_F(NewNoteTest, UndoDeletesAnUntouchedNoteTrashesAnEditedOneAndRedoMakesItAgain)
{
    // The built-in library keeps trashed notes, so trashing and deleting differ in the store.
    const QString text = u"# Host\n\nAn idea"_s;
    showLibraryNote({}, text);
    // "An idea" starts at 8, after "# Host" and two line feeds, and its 7 characters reach the end
    // of the note.
    view().setSelectedRange({8, 7});
    view().newNoteFromSelection();
    EXPECT_EQ(view().noteText(), u"# Host\n\n[[An idea]]"_s) << "no files: a wiki link";
    ASSERT_TRUE(titled(u"An idea"_s));
    const QUuid first = titled(u"An idea"_s)->id;

    view().undoEdit();
    EXPECT_EQ(view().noteText(), text);
    EXPECT_FALSE(store->note(first)) << "deleted for good";

    view().redoEdit();
    EXPECT_EQ(view().noteText(), u"# Host\n\n[[An idea]]"_s);
    ASSERT_TRUE(titled(u"An idea"_s));
    const QUuid again = titled(u"An idea"_s)->id;
    // Redo does not bring the deleted note back but creates another one, so an id from before the
    // undo finds nothing afterwards.
    EXPECT_NE(again, first);

    // The note now holds text that the command did not write. Undo still restores the host note,
    // but it must not destroy this text.
    store->updateText(again, u"# An idea\n\nAn idea, grown\n"_s, true);
    view().undoEdit();
    EXPECT_EQ(view().noteText(), text);
    ASSERT_TRUE(store->note(again));
    EXPECT_TRUE(store->note(again)->trashed) << "an edited note goes to the Trash";

    // Made again once more, as a new note beside the trashed one.
    view().redoEdit();
    // Counts by hand because titled() could return the trashed note, which has the same title.
    const auto live = std::count_if(store->notes().cbegin(), store->notes().cend(), [](const Note &note) {
        return note.title() == u"An idea"_s && !note.trashed;
    });
    EXPECT_EQ(live, 1);
}

TEST_F(NewNoteTest, NothingIsMadeFromLineFeedsOrInAReadOnlyView)
{
    showLibraryNote(u"a.md"_s, u"# A\n\n\n\nword"_s);
    const auto before = store->notes().size();
    // The range 3 to 6 holds nothing but line feeds, so there is no text to make a title from.
    view().setSelectedRange({3, 3});
    view().newNoteFromSelection();
    EXPECT_EQ(store->notes().size(), before);
    EXPECT_FALSE(view().canUndo());

    view().setReadOnly(true);
    // This range takes in letters of "word", so only the read-only state can be the reason for
    // refusing.
    view().setSelectedRange({6, 4});
    std::unique_ptr<QMenu> menu(view().contextMenu());
    EXPECT_FALSE(item(*menu, u"New Note from Selection"_s)->isEnabled());
    // Called directly, past the disabled menu item: the command has to check for read-only itself.
    view().newNoteFromSelection();
    EXPECT_EQ(store->notes().size(), before);
    view().setReadOnly(false);
    menu.reset(view().contextMenu());
    EXPECT_TRUE(item(*menu, u"New Note from Selection"_s)->isEnabled());
}

TEST(MarkdownTextViewMenu, Screenshots)
{
    for (const Theme &theme : {Theme::paper(), Theme::graphite()}) {
        ViewWindow w(u"Some text to copy"_s);
        EditorStyle style;
        style.theme = theme;
        w.view->style = style;
        w.select(5, 4);
        std::unique_ptr<QMenu> menu(w.view->contextMenu());
        // The menu's background comes from the theme set on the view, not from the application's
        // palette.
        EXPECT_EQ(menu->palette().color(QPalette::Window), theme.editorBG);
        menu->popup(w.window->mapToGlobal(QPoint(40, 40)));
        // A popup is laid out and painted through events, so they have to run before the menu is
        // grabbed.
        QApplication::processEvents();
        menu->actions()[0]->menu()->popup(w.window->mapToGlobal(QPoint(260, 40)));
        QApplication::processEvents();
        const QString folder = test::screenshotFolder();
        menu->grab().save(folder + u"/editor-menu-"_s + theme.id + u".png"_s);
        menu->actions()[0]->menu()->grab().save(folder + u"/editor-menu-format-"_s + theme.id + u".png"_s);
        // A loose lower bound that shows the menu was laid out with its items. The exact height
        // depends on fonts and style.
        EXPECT_GT(menu->sizeHint().height(), 100);
    }
}

} // namespace
} // namespace wenk

#include "Editor/EditorView.h"
#include "Editor/EncodingBanner.h"
#include "Editor/KeepsNoteResident.h"
#include "Editor/LinkTitles.h"
#include "Editor/NoteWindow.h"

#include "EditorTestSupport.h"
#include "Lock/LockManager.h"
#include "Platform/CorePerf.h"
#include "Store/NoteStoreFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

using namespace Qt::StringLiterals;

namespace wenk {
namespace {

// A folder library with a few notes and an editor placed the way a window
// places it: each render hands the store's text for the note shown.
class EditorViewTest : public test::NoteStoreFixture {
protected:
    std::unique_ptr<QWidget> window;
    EditorView *editor = nullptr;
    QList<std::pair<QUuid, QString>> edits;
    int focusToken = 0;
    int revealToken = 0;
    int revealLine = 0;

    void SetUp() override
    {
        NoteStoreFixture::SetUp();
        test::writeFile(path(u"a.md"_s), "# A\n\nSome **bold** text.\n\n- item\n");
        test::writeFile(path(u"b.md"_s), u"# B\r\nline\ralone\u2028soft\r\n"_s.toUtf8());
        makeStore();
        open();
    }

    void TearDown() override
    {
        window.reset();
        NoteStoreFixture::TearDown();
    }

    QUuid idOf(const QString &file) const { return noteAt(file)->id; }

    EditorInput input(const QUuid &id) const
    {
        EditorInput in;
        in.noteID = id;
        in.text = store->note(id)->loadText(true).value_or(QString());
        in.onEdit = [this](const QUuid &note, const QString &text) {
            const_cast<EditorViewTest *>(this)->edits.append({note, text});
            forwardEditToStore(*store, note, text);
        };
        in.focus = {focusToken, false};
        in.reveal = {revealToken, revealLine};
        return in;
    }

    void show(const QUuid &id)
    {
        if (!editor) {
            window = std::make_unique<QWidget>();
            auto *layout = new QVBoxLayout(window.get());
            layout->setContentsMargins(0, 0, 0, 0);
            editor = new EditorView(*store, input(id), window.get());
            layout->addWidget(editor);
            window->resize(900, 700);
            window->show();
            QApplication::setActiveWindow(window.get());
            editor->textView()->setFocus();
        } else {
            editor->update(input(id));
        }
    }

    MarkdownTextView &view() const { return *editor->textView(); }

    // Whether the character at note position `at` is drawn as hidden markup.
    bool hiddenAt(qsizetype at) const
    {
        const qsizetype position = view().documentText().toDocument(at);
        const QTextBlock block = view().document()->findBlock(int(position));
        // Blocks are styled when they are laid out.
        view().document()->documentLayout()->blockBoundingRect(block);
        for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
            const int offset = int(position) - block.position();
            if (offset >= range.start && offset < range.start + range.length)
                return range.format.font().pointSizeF() < 1;
        }
        return false;
    }
};

TEST_F(EditorViewTest, EachUserEditReachesTheStoreOnceWithTheWholeText)
{
    const QUuid a = idOf(u"a.md"_s);
    show(a);
    view().setSelectedRange({3, 0});
    QTest::keyClicks(&view(), u"xy"_s);
    ASSERT_EQ(edits.size(), 2);
    EXPECT_EQ(edits.at(1).first, a);
    EXPECT_EQ(edits.at(1).second, u"# Axy\n\nSome **bold** text.\n\n- item\n"_s);
    EXPECT_EQ(store->note(a)->loadText(true), edits.at(1).second);
    // Styling alone never edits.
    editor->rehighlightAll();
    EXPECT_EQ(edits.size(), 2);
}

TEST_F(EditorViewTest, LateCopiesOfItsOwnStatesLeaveTheTextAlone)
{
    const QUuid a = idOf(u"a.md"_s);
    show(a);
    EditorInput in = input(a);
    const QString original = in.text;
    view().setSelectedRange({3, 0});
    QTest::keyClicks(&view(), u"12"_s);
    const QString one = edits.at(0).second;
    const TextRange caret = view().selectedRange();
    in.text = one; // the store lagging one keystroke behind
    editor->update(in);
    EXPECT_EQ(view().noteText(), edits.at(1).second);
    EXPECT_EQ(view().selectedRange(), caret);
    // Once the store has acknowledged the newest text, an older one is a real change.
    in.text = edits.at(1).second;
    editor->update(in);
    in.text = original;
    editor->update(in);
    EXPECT_EQ(view().noteText(), original);
    EXPECT_EQ(edits.size(), 2); // nothing sent back
}

TEST_F(EditorViewTest, AnOutsideChangeKeepsTheCaretWhereItCan)
{
    const QUuid a = idOf(u"a.md"_s);
    show(a);
    view().setSelectedRange({10, 0});
    EditorInput in = input(a);
    in.text = u"# A\n\nSome **bold** text, changed.\n"_s;
    editor->update(in);
    EXPECT_EQ(view().noteText(), in.text);
    EXPECT_EQ(view().selectedRange(), (TextRange{10, 0}));
    in.text = u"# A"_s;
    editor->update(in);
    EXPECT_EQ(view().selectedRange(), (TextRange{3, 0}));
    EXPECT_TRUE(edits.isEmpty());
}

TEST_F(EditorViewTest, SwitchingNotesClearsUndoAndRestoresPositions)
{
    const QUuid a = idOf(u"a.md"_s);
    const QUuid b = idOf(u"b.md"_s);
    show(a);
    view().setSelectedRange({12, 4});
    QTest::keyClicks(&view(), u"Z"_s);
    ASSERT_TRUE(view().canUndo());
    show(b);
    EXPECT_FALSE(view().canUndo());
    EXPECT_EQ(view().selectedRange(), (TextRange{0, 0}));
    view().setSelectedRange({5, 2});
    show(a);
    EXPECT_EQ(view().selectedRange(), (TextRange{13, 0}));
    // A note that became shorter than its saved selection clamps it.
    show(b);
    store->updateText(b, u"# B"_s, true);
    show(a);
    show(b);
    EXPECT_EQ(view().selectedRange(), (TextRange{3, 0}));
}

// A note of a hundred web images asks the cache for sixty of them, however
// often it is styled; another note starts its own count.
TEST_F(EditorViewTest, ANoteFetchesAtMostSixtyWebImages)
{
    QString many = u"# Many\n\n"_s;
    for (int i = 0; i < 100; ++i) many += u"![x](http://127.0.0.1:9/%1.png)\n\n"_s.arg(i);
    test::writeFile(path(u"many.md"_s), many.toUtf8());
    store->rescan(true);
    const int before = ImageCache::shared().loadsStarted();
    show(idOf(u"many.md"_s));
    editor->rehighlightAll();
    view().verticalScrollBar()->setValue(view().verticalScrollBar()->maximum());
    test::spin(200);
    EXPECT_EQ(editor->imageBudget().admitted(), RemoteImageBudget::maxRemote);
    EXPECT_LE(ImageCache::shared().loadsStarted() - before, RemoteImageBudget::maxRemote);
    show(idOf(u"a.md"_s));
    EXPECT_EQ(editor->imageBudget().admitted(), 0);
}

TEST(RemoteImageBudget, CountsDistinctWebAddressesOnly)
{
    RemoteImageBudget budget;
    for (int i = 0; i < RemoteImageBudget::maxRemote; ++i)
        EXPECT_TRUE(budget.admits(QUrl(u"https://example.org/%1.png"_s.arg(i))));
    EXPECT_FALSE(budget.admits(QUrl(u"https://example.org/late.png"_s)));
    EXPECT_TRUE(budget.admits(QUrl(u"https://example.org/0.png"_s))); // asked for again
    EXPECT_TRUE(budget.admits(QUrl::fromLocalFile(u"/notes/assets/a.png"_s)));
    EXPECT_TRUE(budget.admits(QUrl(u"data:image/png;base64,AAAA"_s)));
    budget.reset();
    EXPECT_TRUE(budget.admits(QUrl(u"https://example.org/late.png"_s)));
}

TEST_F(EditorViewTest, MarkupShowsOnlyAroundTheCaret)
{
    const QUuid a = idOf(u"a.md"_s);
    show(a);
    const qsizetype marker = u"# A\n\nSome "_s.size(); // the first "*" of "**bold**"
    view().setSelectedRange({0, 0});
    test::spin(0);
    EXPECT_TRUE(hiddenAt(marker));
    view().setSelectedRange({marker + 3, 0});
    EXPECT_FALSE(hiddenAt(marker));
    // Within the paragraph nothing changes; out of it the markers hide again.
    view().setSelectedRange({marker + 6, 0});
    EXPECT_FALSE(hiddenAt(marker));
    view().setSelectedRange({0, 0});
    EXPECT_TRUE(hiddenAt(marker));
    // Leaving the editor hides all markup after the next turn.
    view().setSelectedRange({marker + 3, 0});
    auto *other = new QLineEdit(window.get());
    other->show();
    other->setFocus();
    test::spin(10);
    EXPECT_TRUE(hiddenAt(marker));
}

// Which notes a wiki link names is worked out on a worker for every editor
// of the store. The editor shows its note at once; the links take their
// resolved look when the names land, and again after a note that a link
// names is made.
TEST_F(EditorViewTest, WikiLinksTakeTheirLookWhenTheLibrarysNamesLand)
{
    test::writeFile(path(u"c.md"_s), "# C\n\nSee [[A]] and [[Later]].\n");
    makeStore();
    open();
    const auto styledWith = [&](const QSet<QString> &titles) {
        MarkdownHighlighter whole = editor->highlighter();
        whole.noteTitles = titles;
        whole.highlight(view().noteText(), editor->highlighter().result().activeRange);
        return whole.result().sameStyling(editor->highlighter().result());
    };
    LinkTitles &names = LinkTitles::of(*store);
    show(idOf(u"c.md"_s));
    EXPECT_EQ(view().noteText(), u"# C\n\nSee [[A]] and [[Later]].\n"_s);
    ASSERT_TRUE(test::waitUntil([&] { return names.current(); }, 5000));
    test::spin(0);
    EXPECT_EQ(editor->highlighter().noteTitles, store->linkTargetNames());
    EXPECT_TRUE(styledWith(store->linkTargetNames()));
    EXPECT_FALSE(styledWith({}));

    // A note that "[[Later]]" names: the link changes look once the notes settle.
    const QSet<QString> before = store->linkTargetNames();
    store->create(u"# Later\n"_s);
    ASSERT_NE(store->linkTargetNames(), before);
    EXPECT_FALSE(names.current());
    ASSERT_TRUE(test::waitUntil([&] { return names.current(); }, 5000));
    test::spin(0);
    EXPECT_EQ(editor->highlighter().noteTitles, store->linkTargetNames());
    EXPECT_TRUE(styledWith(store->linkTargetNames()));
    EXPECT_FALSE(styledWith(before));
    // One set serves every editor of the store.
    EXPECT_EQ(&LinkTitles::of(*store), &names);
}

// A long note is drawn from a sketch while its whole pass runs on a worker.
// Once that pass lands, what the editor shows is a whole pass over the text
// as it is then: typing and a caret move while it ran included, and a text
// whose tables the worker may not measure.
TEST_F(EditorViewTest, ALongNoteStyledInTheBackgroundEndsAsAWholePass)
{
    const QString words = u"words **bold `code` text** and #tag [link](x.md) ==mark== _it_ "_s;
    const QString lines = words + u"\n- [ ] to-do @today\n> quote\n\n"_s;
    const QString table = u"| a | b |\n|---|---|\n| 1 | 2 |\n\n"_s + lines;
    const struct {
        QString file;
        QString unit;
    } cases[] = {{u"one line.md"_s, words}, {u"lines.md"_s, lines}, {u"table.md"_s, table}};
    for (const auto &c : cases) {
        const QString text = c.unit.repeated(int(EditorView::backgroundPassLength / c.unit.size()) + 1);
        test::writeFile(path(c.file), text.toUtf8());
    }
    makeStore();
    open();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        show(idOf(c.file));
        ASSERT_TRUE(editor->sketched());
        // Before the worker's answer is taken: typed into twice, the caret moved.
        const qsizetype middle = view().noteText().size() / 2;
        view().setSelectedRange({middle, 0});
        QTest::keyClicks(&view(), u"ab*"_s);
        view().setSelectedRange({EditorView::sketchLength * 2, 0});
        QTest::keyClicks(&view(), u"`x"_s);
        ASSERT_TRUE(test::waitUntil([&] { return !editor->sketched(); }, 20000));
        const Highlight &shown = editor->highlighter().result();
        EXPECT_EQ(shown.text, view().noteText());
        EXPECT_EQ(shown.activeRange, view().paragraphRange(view().selectedRange()));
        MarkdownHighlighter whole = editor->highlighter();
        whole.highlight(view().noteText(), shown.activeRange);
        EXPECT_TRUE(whole.result().sameStyling(shown));
    }
}

TEST_F(EditorViewTest, TypedTextReachesTheFileByteForByte)
{
    const QUuid b = idOf(u"b.md"_s);
    show(b);
    const QString before = view().noteText();
    const qsizetype at = before.indexOf(u"soft"_s);
    view().setSelectedRange({at, 0});
    QTest::keyClicks(&view(), u"very "_s);
    QTest::keyClick(&view(), Qt::Key_Return);
    store->saveNow();
    QString expected = before;
    expected.insert(at, u"very \r\n"_s);
    EXPECT_EQ(QString::fromUtf8(test::readFile(path(u"b.md"_s))), expected);
}

TEST_F(EditorViewTest, RequestsAreHonouredOncePerToken)
{
    test::writeFile(path(u"long.md"_s), QString(u"line\n"_s.repeated(300)).toUtf8());
    store->rescan(true);
    settle();
    const QUuid id = idOf(u"long.md"_s);
    show(id);
    revealToken = 0;
    revealLine = 250;
    show(id);
    test::spin(100);
    EXPECT_EQ(view().verticalScrollBar()->value(), 0);
    revealToken = 1;
    show(id);
    ASSERT_TRUE(test::waitUntil([&] { return view().selectedRange().location == 250 * 5 + 4; }, 2000));
    EXPECT_GT(view().verticalScrollBar()->value(), 0);
    // The same token again does nothing, even for another line.
    view().setSelectedRange({0, 0});
    revealLine = 2;
    show(id);
    test::spin(100);
    EXPECT_EQ(view().selectedRange().location, 0);

    view().setSelectedRange({1000, 0});
    focusToken = 1;
    show(id);
    test::spin(0);
    EXPECT_EQ(view().selectedRange().location, 1000);
}

TEST_F(EditorViewTest, NoteWindowFollowsTheStoreAndTheMainEditor)
{
    const QUuid a = idOf(u"a.md"_s);
    show(a);
    auto *noteWindow = new NoteWindow(*store, *defaults, a);
    std::unique_ptr<NoteWindow> owner(noteWindow);
    noteWindow->setAttribute(Qt::WA_DeleteOnClose, false);
    noteWindow->show();
    EXPECT_EQ(noteWindow->windowTitle(), u"A"_s);
    EXPECT_EQ(noteWindow->minimumSize(), QSize(420, 320));
    EXPECT_EQ(store->residentCounts().value(a), 1);

    // Typing in the main editor shows in the note window ...
    view().setSelectedRange({3, 0});
    QTest::keyClicks(&view(), u"!"_s);
    ASSERT_TRUE(test::waitUntil([&] { return noteWindow->editor()->textView()->noteText().startsWith(u"# A!"_s); }, 2000));
    // ... and typing there shows here.
    MarkdownTextView *other = noteWindow->editor()->textView();
    other->setSelectedRange({0, 0});
    QTest::keyClicks(other, u"X"_s);
    show(a);
    EXPECT_TRUE(view().noteText().startsWith(u"X# A!"_s));

    store->deletePermanently(a);
    ASSERT_TRUE(test::waitUntil([&] { return noteWindow->message() == u"This note no longer exists."_s; }, 2000));
    owner.reset();
    EXPECT_EQ(store->residentCounts().value(a), 0);
}

TEST_F(EditorViewTest, ALockedNoteInANoteWindowIsReadOnly)
{
    const QString sealed = LockManager::lockSymbol.toString() + u" Secret\n"_s + LockManager::lockPrefix.toString() + u"abc"_s;
    test::writeFile(path(u"locked.md"_s), sealed.toUtf8());
    store->rescan(true);
    settle();
    NoteWindow window(*store, *defaults, idOf(u"locked.md"_s));
    ASSERT_TRUE(window.editor());
    MarkdownTextView *text = window.editor()->textView();
    EXPECT_TRUE(text->isReadOnly());
    text->setSelectedRange({0, 0});
    QTest::keyClicks(text, u"x"_s);
    EXPECT_EQ(text->noteText(), sealed);
}

// Pictures of a styled note in a light and a dark theme, for a person to look at.
TEST_F(EditorViewTest, Screenshots)
{
    const QString text = u"# Groceries and plans\n\nSome **bold**, *italic*, `code` and a [link](https://example.com) #home.\n\n"
                         u"## This week\n\n- milk\n- bread\n\t- rye\n- [ ] call the plumber @today\n- [x] pay rent\n\n"
                         u"> A quote to remember.\n\n```\nlet x = 1;\n```\n\n| Item | Qty |\n|------|----:|\n| eggs | 12 |\n"
                         u"| tea | 2 |\n\n1. first\n2. second\n"_s;
    test::writeFile(path(u"shot.md"_s), text.toUtf8());
    store->rescan(true);
    settle();
    const QString folder = test::screenshotFolder();
    for (const Theme &theme : {Theme::paper(), Theme::graphite()}) {
        EditorInput in = input(idOf(u"shot.md"_s));
        in.style.theme = theme;
        if (!editor) show(idOf(u"shot.md"_s));
        editor->update(in);
        window->resize(900, 760);
        view().setSelectedRange({text.indexOf(u"bold"_s), 0});
        test::spin(50);
        const QImage picture = window->grab().toImage();
        EXPECT_EQ(picture.pixelColor(5, 700), theme.editorBG);
        picture.save(folder + u"/editor-"_s + theme.id + u".png"_s);
    }
}

// Each view showing a note holds it once; switching releases the old note and holds the new.
TEST_F(EditorViewTest, ResidentNotesAreCountedPerView)
{
    const QUuid a = idOf(u"a.md"_s);
    const QUuid b = idOf(u"b.md"_s);
    {
        KeepsNoteResident first(*store, a);
        KeepsNoteResident second(*store, a);
        EXPECT_EQ(store->residentCounts().value(a), 2);
        second.setID(b);
        EXPECT_EQ(store->residentCounts().value(a), 1);
        EXPECT_EQ(store->residentCounts().value(b), 1);
    }
    EXPECT_FALSE(store->residentCounts().contains(a));
    EXPECT_FALSE(store->residentCounts().contains(b));
}

TEST(EditorWarmUp, RunsOnce)
{
    QStringList lines;
    CorePerf::setLog([&](const QString &line) { lines.append(line); });
    EditorView::warmUp(EditorStyle{});
    EditorView::warmUp(EditorStyle{});
    CorePerf::setLog({});
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.at(0).startsWith(u"  editor warm-up: "_s));
    EXPECT_EQ(EditorView::warmUpSample().count(u'\n'), 6);
}

TEST_F(EditorViewTest, TypingInTheEditorKeepsTheFilesEncodingByteForByte)
{
    QStringEncoder utf16(QStringConverter::Utf16LE);
    const std::vector<std::pair<const char *, QByteArray>> files = {
        {"latin1 CR LF", QByteArray("# Caf\xE9\r\n\r\nZeile \xFC\r\n")},
        {"UTF-16 CR LF", "\xFF\xFE" + QByteArray(utf16.encode(u"# Wide\r\n\r\n日本\r\n"_s))},
    };
    for (const auto &[name, bytes] : files) {
        SCOPED_TRACE(name);
        const QString file = QString::fromLatin1(name) + u".md"_s;
        test::writeFile(path(file), bytes);
        store->rescan(true);
        show(idOf(file));
        view().setSelectedRange({view().noteText().size(), 0});
        QTest::keyClicks(&view(), u"ok"_s);
        store->saveNow();
        const QByteArray typed = QByteArray(name).startsWith("UTF-16") ? QByteArray(utf16.encode(u"ok"_s)) : "ok";
        EXPECT_EQ(test::readFile(path(file)), bytes + typed);
    }
}

TEST_F(EditorViewTest, TheBannerNamesAnEncodingOtherThanUtf8AndHeldEdits)
{
    test::writeFile(path(u"c.md"_s), "# Caf\xE9\n");
    store->rescan(true);
    show(idOf(u"c.md"_s));
    EncodingBanner &banner = *editor->encodingBanner();
    EXPECT_EQ(banner.text(), u"Stored as ISO Latin-1."_s);

    QSignalSpy asked(store.get(), &NoteStore::encodingQuestion);
    view().setSelectedRange({view().noteText().size(), 0});
    // keyClicks takes Latin-1 only: the character comes as a key's text.
    QTest::sendKeyEvent(QTest::Press, &view(), Qt::Key_unknown, u"日"_s, Qt::NoModifier);
    store->saveNow();
    ASSERT_TRUE(test::waitUntil([&] { return asked.count() == 1; }, 2000));
    store->answerEncodingQuestion(idOf(u"c.md"_s), false);
    EXPECT_EQ(banner.text(), u"Stored as ISO Latin-1, which can't hold this note's edits: they are not saved."_s);
    EXPECT_EQ(test::readFile(path(u"c.md"_s)), QByteArray("# Caf\xE9\n"));

    show(idOf(u"a.md"_s));
    EXPECT_EQ(banner.text(), QString());
    EXPECT_EQ(encodingQuestionText(u"Notes/x.md"_s, u"ISO Latin-1"_s, u"日"_s),
              u"“Notes/x.md” is stored as ISO Latin-1, which can't hold “日”."_s);
}

} // namespace
} // namespace wenk

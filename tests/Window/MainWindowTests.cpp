/*
 * Runs a shown MainWindow over a temporary note library and checks what it displays against the
 * model, the store and the files on disk. Tests act on the window from outside, by named commands
 * through send(), calls on the shared model, signals on the fake services or synthetic keys and
 * clicks, and then read the widgets back. In most of them the library is filled first and
 * makeWindow() builds the model and the window on it; the two folder-notice tests turn this round,
 * so that the window is already there when the folder is scanned. What happens later on the event
 * loop is polled with waitUntil and a time limit. Several tests also save pictures of the window
 * to the screenshot folder.
 */
#include "WindowFixture.h"

#include "MainWindow/EditorPlaceholders.h"
#include "Editor/EditorView.h"
#include "MainWindow/EditorPane.h"
#include "MainWindow/MainWindow.h"
#include "MainWindow/PromptDialog.h"
#include "support/LoopbackImages.h"
#include "support/LoopbackServer.h"

#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedWidget>
#include <QTest>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// Owns the window on top of what WindowFixture provides. The pointer stays null in a test that
// never calls makeWindow().
class MainWindowFixture : public WindowFixture {
protected:
    std::unique_ptr<MainWindow> window;

    // The window was built on a reference to *model, so it has to be destroyed before the base
    // class takes its own members down.
    void TearDown() override
    {
        window.reset();
        WindowFixture::TearDown();
    }

    // Builds the model from whatever the library holds by now, then the window on that model, and
    // waits until it is exposed, because sizes and isVisible() mean little before that. The wait
    // is checked with EXPECT, since ASSERT cannot be used in a function that returns a value. Call
    // it once per test: a second call would run makeModel() while the first window still refers to
    // the model.
    MainWindow &makeWindow()
    {
        makeModel();
        window = std::make_unique<MainWindow>(*model);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return *window;
    }

    // Five notes, three of them in two sub-folders. Tests look some of them up by path, such as
    // "Ideas.md" and the folder "Projects", so a renamed entry here breaks them.
    void sampleLibrary()
    {
        folderLibrary({{u"Projects/Launch plan.md"_s, u"# Launch plan\n\n- [ ] Write the notes\n- [x] Book the room\n"_s},
                       {u"Projects/Budget.md"_s, u"# Budget\n\nNumbers for the spring.\n"_s},
                       {u"Journal/Monday.md"_s, u"# Monday\n\nA quiet start. #journal\n"_s},
                       {u"Ideas.md"_s, u"# Ideas\n\nA notebook that keeps out of the way.\n"_s},
                       {u"Reading list.md"_s, u"# Reading list\n\n- The Dispossessed\n"_s}});
    }
};

TEST_F(MainWindowFixture, OpensAtItsSizeWithItsTitle)
{
    sampleLibrary();
    MainWindow &w = makeWindow();
    EXPECT_EQ(w.windowTitle(), u"Wenk Halvira"_s);
    EXPECT_EQ(w.size(), QSize(1260, 820));
    EXPECT_EQ(w.minimumSize(), QSize(860, 540));
    // The splitter's order is sidebar, list, detail. Of the 1260 pixels, 224 and 310 go to the
    // first two, which leaves 1260 - 224 - 310 = 726 for the editor, less the handles.
    const QList<int> sizes = w.splitter()->sizes();
    EXPECT_EQ(sizes[0], 224);
    EXPECT_EQ(sizes[1], 310);
    EXPECT_EQ(w.sidebarColumn()->maximumWidth(), 320);
    EXPECT_EQ(w.listColumn()->minimumWidth(), 250);
    // Content areas wear the theme, not Qt's grey.
    EXPECT_EQ(w.noteList()->palette().color(QPalette::Base), model->theme().listBG);
    EXPECT_EQ(w.detailColumn()->palette().color(QPalette::Window), model->theme().editorBG);
}

TEST_F(MainWindowFixture, LayoutsShowTheirColumnsAndTheHandleFoldsOnlyTheSidebar)
{
    sampleLibrary();
    MainWindow &w = makeWindow();
    // Taken before any command is sent, as the widths that each layout has to come back to.
    const QList<int> start = w.splitter()->sizes();
    EXPECT_EQ(start[1], MainWindow::listWidths[1]);
    struct Case {
        QString command;
        bool sidebar;
        bool list;
    };
    // The order matters. layout2 hides the sidebar, and the list must not swallow its space;
    // layout3 hides the list too; layout1 then brings both back from hidden, which is where a
    // forgotten width would show.
    for (const Case &c : {Case{u"layout2"_s, false, true}, Case{u"layout3"_s, false, false}, Case{u"layout1"_s, true, true}}) {
        send(c.command);
        EXPECT_EQ(w.sidebarColumn()->isVisible(), c.sidebar) << c.command.toStdString();
        EXPECT_EQ(w.listColumn()->isVisible(), c.list) << c.command.toStdString();
        EXPECT_TRUE(w.detailColumn()->isVisible());
        // A column shown again has the width it had.
        if (c.list) {
            EXPECT_EQ(w.splitter()->sizes()[1], start[1]) << c.command.toStdString();
        }
        if (c.sidebar) {
            EXPECT_EQ(w.splitter()->sizes()[0], start[0]) << c.command.toStdString();
        }
    }
    EXPECT_FALSE(w.splitter()->isCollapsible(1));
    EXPECT_FALSE(w.splitter()->isCollapsible(2));
    QList<int> sizes = w.splitter()->sizes();
    // The sidebar's width is handed to the editor, so the sum stays the same and the splitter has
    // no reason to share the space out again.
    sizes[2] += sizes[0];
    sizes[0] = 0;
    w.splitter()->setSizes(sizes);
    // QSplitter emits splitterMoved for a dragged handle but not for setSizes(), so the signal is
    // sent by hand to stand for the drag. Handle 1 lies between the sidebar and the list.
    Q_EMIT w.splitter()->splitterMoved(0, 1);
    EXPECT_EQ(model->columns(), Columns::doubleColumn);
    send(u"layout1"_s);
    // The sidebar was last seen at width 0, so showing it has to find a usable width elsewhere
    // than in the current sizes.
    EXPECT_GT(w.splitter()->sizes()[0], 0);
}

// A folder with more note files than are listed says so in the window.
TEST_F(MainWindowFixture, AFolderCutAtTheScanLimitIsTold)
{
    makeWindow();
    // The notice below counts 3 files left out of these 10003, so 10000 are listed. Writing and
    // scanning that many files is why the wait allows a whole minute.
    for (int i = 0; i < 10003; ++i) writeFile(library.file(u"n%1.md"_s.arg(i)), "x");
    store->openFolder(library.path());
    ASSERT_TRUE(waitUntil([&] { return !store->isLoading() && !store->isScanning(); }, 60000));
    // Waited for separately, as the label may appear a little after the store has come to rest.
    ASSERT_TRUE(waitUntil([&] { return window->scanNoticeLabel()->isVisible(); }, 5000));
    EXPECT_EQ(window->scanNoticeLabel()->text(), MainWindow::scanNoticeText(library.path(), 3));
    EXPECT_TRUE(window->scanNoticeLabel()->text().endsWith(u"3 files were left out."_s));
    // The quoted name is the last part of the path: "/a/Notes" gives “Notes”.
    EXPECT_TRUE(MainWindow::scanNoticeText(u"/a/Notes"_s, 1).startsWith(u"“Notes” holds"_s));
    window->grab().save(test::screenshotFolder() + u"/window-scan-notice.png"_s);
}

// Needs neither a window nor a library, because scanNoticeText is static and builds the sentence
// from its arguments alone.
TEST(MainWindowScanNotice, NamesTheFilesLeftOutForWhatTheyAre)
{
    const QString root = u"/a/Notes"_s;
    const FolderScan::LeftOutFile picture{root + u"/picture.md"_s, u"it is not a text file"_s};
    const FolderScan::LeftOutFile locked{root + u"/Work/locked.md"_s, u"it can't be read"_s};
    const FolderScan::LeftOutFile dots{root + u"/..md"_s, u"its name begins with a dot, which hides it"_s};
    struct Case {
        int leftOut;
        QList<FolderScan::LeftOutFile> skipped;
        QString text;
    };
    // Up to two skipped files are each named with their reason, by their path below the root, as
    // in “Work/locked.md”. With three, the first two are named and the rest counted: 3 - 2 gives
    // "and 1 more". If files were also cut at the limit, that sentence comes first. The singular
    // forms "1 file was" and "is not listed" have cases of their own.
    const QList<Case> cases = {
        {2, {}, u"“Notes” holds more note files than are listed: 2 files were left out."_s},
        {0, {picture}, u"“picture.md” is not listed: it is not a text file."_s},
        {0, {picture, locked},
         u"2 note files are not listed: “picture.md” (it is not a text file) and “Work/locked.md” (it can't be read)."_s},
        {0, {dots, picture, locked},
         u"3 note files are not listed: “..md” (its name begins with a dot, which hides it), “picture.md” (it is not a "
         "text file) and 1 more."_s},
        {1, {locked},
         u"“Notes” holds more note files than are listed: 1 file was left out. “Work/locked.md” is not listed: it "
         "can't be read."_s},
    };
    for (const Case &c : cases) EXPECT_EQ(MainWindow::scanNoticeText(root, c.leftOut, c.skipped), c.text);
}

// A folder holding a picture named like a note says so when it opens.
TEST_F(MainWindowFixture, AFileThatIsNoNoteIsToldWhenTheFolderOpens)
{
    makeWindow();
    writeFile(library.file(u"a.md"_s), "# A");
    // The length is passed because the data holds NUL bytes, at which a plain C string would end:
    // 8 signature bytes, 4 length bytes and the 4 letters IHDR make 16.
    writeFile(library.file(u"picture.md"_s), QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
    store->openFolder(library.path());
    ASSERT_TRUE(waitUntil([&] { return window->scanNoticeLabel()->isVisible(); }, 10000));
    // The readable a.md is not mentioned; one skipped file gives the short form with the reason
    // after the colon.
    EXPECT_EQ(window->scanNoticeLabel()->text(), u"“picture.md” is not listed: it is not a text file."_s);
    window->grab().save(test::screenshotFolder() + u"/window-skipped-notice.png"_s);
}

// Save Article reads the page through the web clipper and shows the new
// note; the window says what it is doing meanwhile.
TEST_F(MainWindowFixture, SaveArticleShowsTheNewNote)
{
    test::LoopbackServer server;
    test::LoopbackImages images;
    QImage pier(640, 320, QImage::Format_RGB32);
    pier.fill(QColor(0x4A, 0x7F, 0xA7));
    QByteArray png;
    // The picture is encoded straight into the byte array, so the server can hand it out without a
    // file on disk.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    pier.save(&buffer, "PNG");
    // The picture and the page have to be in place before saveArticle() runs, since the page
    // refers to /img/pier.png and the clipper fetches it in the same run.
    server.ok("/img/pier.png", png);
    server.page("/story",
                "<html><head><title>Morning at the pier</title></head><body><article><h1>Morning at the pier</h1>"
                "<p>The first boats leave before six, and the fishmongers set out their ice while the gulls wait on "
                "the railings for whatever falls.</p><p><img src=/img/pier.png width=640 height=320 alt=Pier></p>"
                "<p>By eight the pier belongs to the joggers and the people who watch them.</p></article></body></html>");
    sampleLibrary();
    MainWindow &w = makeWindow();
    model->saveArticle(server.url(u"/story"_s).toString());
    // Read directly after the call, before the event loop turns, so the saving state must be set
    // synchronously. It holds the host of the address, without port or path.
    EXPECT_EQ(model->savingArticle(), u"127.0.0.1"_s);
    // Gives the window time to paint its saving state for the picture.
    test::spin(50);
    w.grab().save(test::screenshotFolder() + u"/window-saving-article.png"_s);
    // The state is cleared when the run ends, so it serves as the signal that the note can be
    // looked for.
    ASSERT_TRUE(waitUntil([&] { return !model->savingArticle(); }, 30000));
    const auto shown = model->selection() ? store->note(*model->selection()) : std::nullopt;
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->filePath(), library.file(u"Reading/Morning at the pier.md"_s));
    // The link in the text writes the spaces of the folder name as %20, while the folder on disk
    // keeps real spaces, as the next check shows.
    EXPECT_TRUE(shown->text().contains(u"![Pier](assets/Morning%20at%20the%20pier/01.png)"_s));
    EXPECT_TRUE(QFileInfo::exists(library.file(u"Reading/assets/Morning at the pier/01.png"_s)));
    test::spin(100);
    w.grab().save(test::screenshotFolder() + u"/window-saved-article.png"_s);
}

TEST_F(MainWindowFixture, ThePromptIsAWindowModalDialog)
{
    sampleLibrary();
    MainWindow &w = makeWindow();
    send(u"newFolder"_s);
    // The pointer is kept for the whole test: the rename prompt further down appears in this same
    // dialog object with other texts.
    PromptDialog *dialog = w.promptDialog();
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->windowTitle(), u"New Folder"_s);
    EXPECT_EQ(dialog->field()->placeholderText(), u"Name"_s);
    EXPECT_EQ(dialog->field()->text(), u"New Folder"_s);
    EXPECT_EQ(dialog->confirmButton()->text(), u"Create"_s);
    EXPECT_EQ(dialog->cancelButton()->text(), u"Cancel"_s);
    EXPECT_TRUE(dialog->confirmButton()->isDefault());

    // The field opens with "New Folder" in it, which has to go before the new name is typed.
    dialog->field()->clear();
    QTest::keyClicks(dialog->field(), u"Drafts"_s);
    // Return reaches the default button. The prompt closes, the folder is made on disk and the
    // sidebar moves to it, all before keyClick returns.
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(model->prompt());
    EXPECT_TRUE(QDir(library.file(u"Drafts"_s)).exists());
    EXPECT_EQ(model->sidebar(), SidebarItem::folder(u"Drafts"_s));

    // Escape closes it and leaves the typed text.
    send(u"renameFolder:Projects"_s);
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), u"Rename Folder"_s);
    EXPECT_EQ(dialog->confirmButton()->text(), u"Rename"_s);
    // End puts the caret behind the old name and drops any selection, so typing " 2" gives
    // "Projects 2" and does not replace the name.
    QTest::keyClick(dialog->field(), Qt::Key_End);
    QTest::keyClicks(dialog->field(), u" 2"_s);
    QTest::keyClick(dialog->field(), Qt::Key_Escape);
    EXPECT_FALSE(model->prompt());
    EXPECT_FALSE(dialog->isVisible());
    // Cancelling clears the prompt but not the text typed for it, and the folder on disk keeps its
    // old name.
    EXPECT_EQ(model->promptText(), u"Projects 2"_s);
    EXPECT_TRUE(QDir(library.file(u"Projects"_s)).exists());
}

TEST_F(MainWindowFixture, TheEditorColumnShowsEmptyLockedOrTheEditor)
{
    // The second text has the form of a locked note: a title line with the padlock, then a line
    // that starts with the lock marker. The pane shows the title without the padlock.
    const QList<QUuid> ids = builtIn({u"# Plain\n\ntext"_s, u"🔒 Diary\nwenk-locked:v1:AAAA"_s});
    MainWindow &w = makeWindow();
    // Made without a parent. Once it is a page of the stacked detail column it is a child of that
    // widget and is deleted with it, so the test does not delete it.
    auto *pane = new EditorPane(*model);
    w.setDetailWidget(pane);
    model->setSelection(ids[0]);
    EXPECT_EQ(w.detailColumn()->currentWidget(), pane);
    ASSERT_TRUE(pane->editor());
    EXPECT_EQ(pane->content()->currentWidget(), pane->editor());

    // A locked note is the pane's too: its locked view, until it is open.
    model->setSelection(ids[1]);
    ASSERT_EQ(w.detailColumn()->currentWidget(), pane);
    ASSERT_EQ(pane->content()->currentWidget(), pane->lockedView());
    EXPECT_EQ(pane->lockedView()->title(), u"Diary"_s);
    pane->lockedView()->unlockButton()->setFocus();
    QTest::keyClick(pane->lockedView()->unlockButton(), Qt::Key_Return);
    // The fake lock service writes the request down and opens nothing. The test plays its part
    // next: it puts the opened text into locks.open and emits changed(), and that signal makes the
    // pane swap the locked view for the editor.
    EXPECT_EQ(locks.calls, QStringList{u"unlock Diary"_s});
    locks.open.insert(ids[1], u"# Diary"_s);
    Q_EMIT locks.changed();
    EXPECT_EQ(pane->content()->currentWidget(), pane->editor());
    EXPECT_EQ(pane->editor()->textView()->noteText(), u"# Diary"_s);

    // With no note selected the column leaves the pane altogether and shows the window's own empty
    // page.
    model->setSelection(std::nullopt);
    ASSERT_EQ(w.detailColumn()->currentWidget(), w.emptyEditor());
    const auto before = store->notes().size();
    QTest::mouseClick(w.emptyEditor()->newButton(), Qt::LeftButton);
    EXPECT_EQ(store->notes().size(), before + 1);
    // A note made with the button asks for the keyboard with the caret in its title, so typing can
    // start there.
    EXPECT_EQ(model->focusRequest().caretAtTitle, true);
}

TEST_F(MainWindowFixture, ArrowKeysInTheListStepTheSelection)
{
    const QList<QUuid> ids = builtIn({u"# A"_s, u"# B"_s, u"# C"_s});
    MainWindow &w = makeWindow();
    model->setSelection(ids[0]);
    w.noteList()->setFocus();
    QTest::keyClick(w.noteList(), Qt::Key_Down);
    EXPECT_EQ(model->selection(), ids[1]);
    EXPECT_EQ(model->listFocus(), ListFocus::list);
    // A click loads at once.
    clock.advance(1000);
    // The clock is moved on first so that the click does not count as part of a quick run of
    // steps. The position is the middle of row 2 as the view lays it out, not a fixed pixel.
    QTest::mouseClick(w.noteList()->viewport(), Qt::LeftButton, {},
                      w.noteList()->visualRect(w.noteList()->model()->index(2, 0)).center());
    EXPECT_EQ(model->selection(), ids[2]);
    EXPECT_EQ(model->editorNote(), ids[2]);
}

TEST_F(MainWindowFixture, TheKeyHintAndTheLoadingOverlayFollowTheModel)
{
    builtIn({u"# A"_s});
    MainWindow &w = makeWindow();
    // The hint travels as a QVariant: a string shows the label with that text, an empty QVariant
    // hides it.
    Q_EMIT events.keyHint(u"g n"_s);
    EXPECT_TRUE(w.keyHintLabel()->isVisible());
    EXPECT_EQ(w.keyHintLabel()->text(), u"g n"_s);
    Q_EMIT events.keyHint(QVariant());
    EXPECT_FALSE(w.keyHintLabel()->isVisible());
    writeFile(library.file(u"x.md"_s), "# X\n");
    QList<bool> shown;
    QList<bool> storeLoading;
    // Samples the overlay at the moment the signal is sent. Qt calls slots in the order they were
    // connected and the window was built earlier, so it has reacted by the time this lambda reads
    // it.
    QObject::connect(model.get(), &MainWindowModel::loadingChanged, [&] {
        shown << w.loadingOverlay()->isVisible();
        storeLoading << store->isLoading();
    });
    store->openFolder(library.path());
    // Exactly two signals are expected, one when the overlay comes up and one when it goes; a
    // flicker in between would give a longer list.
    ASSERT_TRUE(waitUntil([&] { return shown.size() == 2; }, 20000));
    EXPECT_EQ(shown, (QList<bool>{true, false}));
    // A first load's notes show once they are listed, before the store has derived them.
    EXPECT_EQ(storeLoading, (QList<bool>{true, true}));
}

// ---- Screenshots of the three layouts, light and dark ----

TEST_F(MainWindowFixture, Screenshots)
{
    sampleLibrary();
    MainWindow &w = makeWindow();
    model->setSelection(idOf(u"Ideas.md"_s));
    const QString folder = test::screenshotFolder();
    // QPixmap::save() does not create missing folders.
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        appearance.set(scheme);
        for (const QString &layout : {u"layout1"_s, u"layout2"_s, u"layout3"_s}) {
            send(layout);
            // Lets the new layout and colours take effect before the picture is taken.
            QCoreApplication::processEvents();
            const QPixmap shot = w.grab();
            // grab() returns device pixels: at a ratio of 2 the picture is 2520 by 1640.
            EXPECT_EQ(shot.size(), QSize(1260, 820) * shot.devicePixelRatio());
            const QString name = u"window-%1-%2.png"_s.arg(layout, scheme == ColorScheme::light ? u"light"_s : u"dark"_s);
            EXPECT_TRUE(shot.save(folder + u'/' + name));
            // The editor column is painted in the theme's editor colour.
            const QImage image = shot.toImage();
            // Five pixels in from the bottom right corner lies inside the editor column in all
            // three layouts, since that column is never hidden.
            EXPECT_EQ(image.pixelColor(image.width() - 5, image.height() - 5).rgb(), model->theme().editorBG.rgb());
        }
    }
}

} // namespace

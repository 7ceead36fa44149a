/*
 * Drives FileActions with a FakePanels in place of dialogs, then judges it by the files on disk,
 * the panels' logs and the sync events sent out. A test first writes its library, stores the reply
 * a panel will give, runs the action and reads the logs, which run on through a test unless it
 * clears them. The helpers for names, messages and printed documents are static and are called
 * without the fixture's actions object.
 */
#include "WindowFixture.h"

#include "Shell/FileActions.h"
#include "FakePanels.h"
#include "Events/AppEvents.h"

#include <QFile>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTextDocument>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

class FileActionsTest : public WindowFixture {
protected:
    FakePanels panels;
    // Built after the base set-up, which provides the store, and reset before the base tear-down,
    // so the actions can't outlive the store they were given.
    std::unique_ptr<FileActions> actions;

    void SetUp() override
    {
        WindowFixture::SetUp();
        actions = std::make_unique<FileActions>(*store, panels);
    }
    void TearDown() override
    {
        actions.reset();
        WindowFixture::TearDown();
    }

    void oldImage(const QString &relative)
    {
        // The four bytes matter to the clean-up test, which expects 80 such images to be reported
        // as 320 bytes.
        writeFile(library.file(relative), "png!");
        QFile file(library.file(relative));
        // QFile sets a file's times only while the file is open.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Dates the image an hour back, so that it doesn't look just written.
        file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
    }

    // The clean-up may still be running when cleanUpUnusedImages returns, so this waits up to ten
    // seconds for it to end. The panels' reply has to be set before the call, because the question
    // is asked on the way.
    void cleanUp()
    {
        actions->cleanUpUnusedImages();
        ASSERT_TRUE(waitUntil([&] { return !actions->isCleaningUp(); }, 10000));
    }
};

TEST(SafeExportName, ProposesAFileSafeName)
{
    // Two limits are at work. 130 é are cut to 120 characters, 240 bytes in UTF-8, which leaves
    // room for the suffix. The 120 CJK characters keep to that count but take 360 bytes, so for
    // them the byte limit decides.
    const QString latin(130, u'é');
    QString cjk;
    for (int i = 0; i < 120; ++i) cjk += QChar(0x4E00 + i);
    QString emoji;
    for (int i = 0; i < 130; ++i) emoji += u"😀"_s;
    struct Case {
        QString title, expected;
    };
    // The tab row shows the order of steps: unsafe characters become dashes before blanks are
    // trimmed, or the leading tab would vanish as white space. Untitled steps in only when nothing
    // is left, so three slashes remain three dashes.
    const Case cases[] = {
        {u"a/b: c?"_s, u"a-b- c-"_s},
        {u""_s, u"Untitled"_s},
        {u"   "_s, u"Untitled"_s},
        {u"///"_s, u"---"_s},
        {u"  Spaces  "_s, u"Spaces"_s},
        {u"\tTab"_s, u"-Tab"_s}, // a control character like any other
        {u"line\nbreak|*<>\"%\\"_s, u"line-break-------"_s},
        {latin, QString(120, u'é')},
    };
    for (const Case &c : cases) EXPECT_EQ(FileActions::safeExportName(c.title), c.expected) << c.title.toStdString();

    for (const QString &title : {cjk, emoji}) {
        const QString name = FileActions::safeExportName(title);
        // Linux file systems commonly take names of up to 255 bytes, suffix included, and count
        // bytes rather than characters.
        EXPECT_LE((name + u".html"_s).toUtf8().size(), 255);
        EXPECT_TRUE(title.startsWith(name));
        EXPECT_FALSE(name.back().isHighSurrogate()) << "a surrogate pair was split";
    }
    // QString counts UTF-16 units, two for each of these emoji. A 63rd would bring the name with
    // its suffix to 257 bytes.
    EXPECT_EQ(FileActions::safeExportName(emoji).size(), 2 * 62); // 62 × 4 bytes + ".html" fits 255
}

TEST_F(FileActionsTest, ExportsHtmlAndShowsAWriteFailure)
{
    folderLibrary({{u"Plan.md"_s, u"# Plan: a/b\n\n- [ ] milk\n"_s}});
    const QUuid id = idOf(u"Plan.md"_s);

    panels.saveTarget = data.file(u"out.html"_s);
    actions->exportNoteAsHTML(id);
    // The proposed name comes from the note's heading, not from Plan.md, with colon and slash
    // turned into dashes. The page title below keeps the heading as written.
    EXPECT_EQ(panels.asked, QStringList{u"save Plan- a-b.html"_s});
    const QString html = QString::fromUtf8(readFile(data.file(u"out.html"_s)));
    EXPECT_TRUE(html.contains(u"<title>Plan: a/b</title>"_s)) << html.toStdString();
    EXPECT_TRUE(html.contains(u"type=\"checkbox\""_s));
    EXPECT_TRUE(panels.errors.isEmpty());

    // A folder nobody may write to, root included.
    const QString locked = u"/proc"_s;
    for (const auto &run : {std::function<void()>([&] { actions->exportNoteAsHTML(id); }),
                            std::function<void()>([&] { actions->exportNoteAsMarkdown(id); })}) {
        // Cleared for each run, so that the single error counted below is this export's own.
        panels.errors.clear();
        panels.saveTarget = locked + u"/out.file"_s;
        run();
        EXPECT_EQ(panels.errors.size(), 1);
        EXPECT_FALSE(QFile::exists(locked + u"/out.file"_s));
    }
}

TEST_F(FileActionsTest, ANoteThatIsGoneAsksNothing)
{
    folderLibrary({{u"Plan.md"_s, u"# Plan\n"_s}});
    // A fresh id that no note has. The actions must notice this before they open a panel or create
    // the print dialog.
    const QUuid gone = QUuid::createUuid();
    actions->exportNoteAsHTML(gone);
    actions->exportNoteAsMarkdown(gone);
    actions->printNote(gone);
    actions->revealNote(gone);
    EXPECT_TRUE(panels.asked.isEmpty());
    EXPECT_TRUE(panels.shown.isEmpty());
    EXPECT_EQ(actions->printDialog(), nullptr);
}

TEST_F(FileActionsTest, FolderPanelsOpenExportAndImport)
{
    folderLibrary({{u"Plan.md"_s, u"# Plan\n"_s}});
    // Cancelled: nothing.
    actions->exportAllPanel();
    // The folder reply is still empty here, which is how the fake plays Cancel.
    EXPECT_TRUE(panels.shown.isEmpty());
    panels.folder = data.file(u"export"_s);
    QDir().mkpath(*panels.folder);
    actions->exportAllPanel();
    EXPECT_TRUE(QFile::exists(data.file(u"export/Plan.md"_s)));
    // The chosen folder itself is shown, not the files written into it, and the cancelled run has
    // added no entry.
    EXPECT_EQ(panels.shown, QList<QStringList>{{*panels.folder}});
    EXPECT_EQ(panels.asked, (QStringList{u"folder Export"_s, u"folder Export"_s}));

    // The files reply is empty, as after a cancelled panel; the missing value tells this apart
    // from an import that ran.
    EXPECT_EQ(actions->importFilesPanel(), std::nullopt);
}

TEST_F(FileActionsTest, PrintDialogIsApplicationModalWithoutAWindow)
{
    folderLibrary({{u"Plan.md"_s, u"# Plan\n"_s}});
    actions->printNote(idOf(u"Plan.md"_s));
    ASSERT_NE(actions->printDialog(), nullptr);
    EXPECT_EQ(actions->printDialog()->windowModality(), Qt::ApplicationModal);
    // Closes the dialog as Cancel would, so the test prints nothing.
    actions->printDialog()->reject();
}

TEST_F(FileActionsTest, PrintedToDosReadAsBoxes)
{
    // The check reads the PDF back through an outside program, so a machine without it skips the
    // test instead of failing it.
    if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty()) GTEST_SKIP() << "pdftotext is not installed";
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(data.file(u"note.pdf"_s));
    // The format and file name are set before this point because the document is made for this
    // printer and then printed to it.
    const auto document = FileActions::printDocument(u"Shopping"_s, u"# Shopping\n\n- [ ] milk\n- [x] eggs\n"_s, printer);
    FileActions::print(*document, printer, u"Shopping"_s);

    QProcess pdftotext;
    // The dash makes pdftotext write to standard output, where the test picks the text up.
    pdftotext.start(u"pdftotext"_s, {data.file(u"note.pdf"_s), u"-"_s});
    ASSERT_TRUE(pdftotext.waitForFinished(10000));
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    EXPECT_TRUE(text.contains(u"☐ milk"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"☑ eggs"_s)) << text.toStdString();
}

TEST(CleanUpTexts, CountsAndListsTheFiles)
{
    const auto images = [](int count) {
        UnusedImages result;
        for (int i = 1; i <= count; ++i) result.files.append(u"/lib/assets/Plan/%1.png"_s.arg(i));
        // Sizes use decimal units: 2,400,000 bytes read as 2.4 MB, whatever the number of files.
        result.bytes = 2'400'000;
        return result;
    };
    EXPECT_EQ(FileActions::cleanUpMessage(images(1)), u"Move 1 unused image (2.4 MB) to the Trash?"_s);
    EXPECT_EQ(FileActions::cleanUpMessage(images(2)), u"Move 2 unused images (2.4 MB) to the Trash?"_s);

    const QString synced = u"No note links to them. They’re removed on your other devices too, and stay in the Trash "
                           u"until you empty it.\n\n"_s;
    const QString here = u"No note links to them. They stay in the Trash until you empty it.\n\n"_s;
    const QString eight = u"• 1.png\n• 2.png\n• 3.png\n• 4.png\n• 5.png\n• 6.png\n• 7.png\n• 8.png"_s;
    EXPECT_EQ(FileActions::cleanUpDetails(images(8), true), synced + eight);
    // Eight names are listed at most. Nine files give eight lines and "1 more", while exactly
    // eight give no closing line. The flag chooses the wording for a synced library.
    EXPECT_EQ(FileActions::cleanUpDetails(images(9), true), synced + eight + u"\n…and 1 more"_s);
    EXPECT_EQ(FileActions::cleanUpDetails(images(8), false), here + eight);
}

TEST_F(FileActionsTest, CleanUpAsksThenTrashesOrShows)
{
    // Two digits with a leading zero make the order by name the order by number, so 00.png is the
    // first file shown.
    for (int i = 0; i < 80; ++i) oldImage(u"assets/Plan/%1.png"_s.arg(i, 2, 10, QChar(u'0')));
    oldImage(u"assets/Plan/kept.png"_s);
    // The link keeps kept.png out of the count: 81 images lie in the folder and 80 are unused.
    folderLibrary({{u"Plan.md"_s, u"# Plan\n![k](assets/Plan/kept.png)\n"_s}});

    panels.answer = 1; // Show in File Manager
    cleanUp();
    EXPECT_EQ(panels.asked, QStringList{u"ask Move 80 unused images (320 bytes) to the Trash?"_s});
    ASSERT_EQ(panels.shown.size(), 1);
    // The file manager gets maxShown paths, although the question spoke of all 80 images.
    EXPECT_EQ(panels.shown[0].size(), FileActions::maxShown);
    EXPECT_EQ(panels.shown[0].first(), library.file(u"assets/Plan/00.png"_s));
    EXPECT_TRUE(QFile::exists(library.file(u"assets/Plan/00.png"_s)));

    QStringList syncs;
    QObject::connect(&AppEvents::shared(), &AppEvents::syncSoon, &AppEvents::shared(),
                     [&syncs](const QString &reason) { syncs.append(reason); });
    panels.answer = 2; // Cancel
    cleanUp();
    EXPECT_TRUE(QFile::exists(library.file(u"assets/Plan/00.png"_s)));
    EXPECT_TRUE(syncs.isEmpty());

    panels.answer = 0; // Move to Trash
    cleanUp();
    EXPECT_FALSE(QFile::exists(library.file(u"assets/Plan/00.png"_s)));
    // One event covers the whole batch, however many files went; showing and cancelling sent none.
    EXPECT_EQ(syncs, QStringList{u"images cleaned up"_s}) << "the other devices hear of it";
    // The lambda refers to the local list while the sender is shared and outlives this test, so
    // the connection has to go before the list does.
    QObject::disconnect(&AppEvents::shared(), &AppEvents::syncSoon, &AppEvents::shared(), nullptr);
    EXPECT_TRUE(QFile::exists(library.file(u"assets/Plan/kept.png"_s)));

    // Only the linked image is left now, so the user is informed and not asked.
    panels.asked.clear();
    cleanUp();
    EXPECT_EQ(panels.asked, QStringList{u"inform No unused images"_s});
    // Earlier questions left their details in the same list, hence the last entry.
    EXPECT_EQ(panels.details.last(), u"Every image in this library's assets folders is used by a note."_s);
}

// Show in File Manager reaches files on this computer only: a folder
// library's note and root, never the synced library's virtual paths.
TEST_F(FileActionsTest, RevealShowsOnlyWhatIsOnDisk)
{
    folderLibrary({{u"Plan.md"_s, u"# Plan\n"_s}});
    actions->revealNote(idOf(u"Plan.md"_s));
    actions->revealLibrary();
    // One entry for the note and one for the library's root.
    ASSERT_EQ(panels.shown.size(), 2);
    EXPECT_EQ(panels.shown[0], QStringList{library.file(u"Plan.md"_s)});

    panels.shown.clear();
    syncedLibrary();
    // This note exists, so the silence below comes from the kind of library and not from an
    // unknown id.
    actions->revealNote(noteTitled(u"Groceries"_s).id);
    actions->revealLibrary();
    EXPECT_TRUE(panels.shown.isEmpty());
}

} // namespace

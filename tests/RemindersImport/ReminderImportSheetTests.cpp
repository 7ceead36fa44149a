/*
 * Drives the reminder import sheet with clicks, keys and direct model calls, and checks that its
 * labels, buttons and pages follow the model's phase. The first fixture puts the sheet over a
 * fresh store and a scripted reader, which holds each read open until the test answers it;
 * readyWith takes that sheet as far as the ready phase. The second fixture comes in from the main
 * window instead, with a real calendar file, and follows the import down to the note on disk.
 * Reading and writing finish through the event loop, so tests poll with a time limit rather than
 * expect results at once.
 */
#include "RemindersImport/ReminderImportSheet.h"
#include "RemindersImport/ScriptedReader.h"

#include "Appearance/AppTheme.h"
#include "Menus/AppMenus.h"
#include "Platform/IcsFolderSource.h"
#include "Shell/FileActions.h"
#include "Store/NoteStoreFixture.h"
#include "Window/KeysFixture.h"

#include "CommandBar/QuickOpenView.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

using Phase = ReminderImportModel::Phase;


// Three lists whose chosen reminders give four "good to know" sentences.
QList<ImportedList> threeLists()
{
    // The tests rely on these totals: Garden has 2, Home 3 with one completed, Work 1, which gives
    // "5 to-dos, 1 completed from 3 lists". Home's priority and Garden's place each add one
    // sentence to the two that every import has, hence four.
    ImportedReminder urgent = importedTodo(u"Pay rent"_s);
    urgent.priority = 1;
    ImportedReminder shop = importedTodo(u"Buy bulbs"_s);
    shop.location = u"Arriving: Garden Centre"_s;
    return {importedList(u"Garden"_s, {importedTodo(u"Plant tulips"_s), shop}),
            importedList(u"Home"_s, {urgent, importedTodo(u"Fix the tap"_s), importedTodo(u"Old chore"_s, true)}),
            importedList(u"Work"_s, {importedTodo(u"Call Ana"_s)})};
}

class SheetTest : public NoteStoreFixture {
protected:
    std::shared_ptr<ScriptedReader> reader = std::make_shared<ScriptedReader>();
    std::unique_ptr<ReminderImportSheet> sheet;
    // Read when the button is clicked, not when the sheet is made, so a test can change it in
    // between. The empty starting value stands for a cancelled dialog.
    std::optional<QString> folderAnswer; // what "Choose Folder…" answers

    void SetUp() override
    {
        NoteStoreFixture::SetUp();
        makeStore();
        open();
    }

    void TearDown() override
    {
        // The sheet's services hold bare pointers to the store and the defaults, so the sheet has
        // to go before the base fixture takes those down.
        sheet.reset();
        NoteStoreFixture::TearDown();
    }

    // Builds a new sheet around whatever reader the fixture holds at that moment. A test that
    // wants a fresh reader must therefore replace it before this call; a later swap would leave
    // the sheet with the old one.
    ReminderImportSheet &make()
    {
        ReminderImportModel::Services services;
        services.store = store.get();
        services.reader = reader;
        services.defaults = defaults.get();
        services.chooseFolder = [this] { return folderAnswer; };
        sheet = std::make_unique<ReminderImportSheet>(std::move(services));
        sheet->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        return *sheet;
    }

    ReminderImportModel &model() { return sheet->model(); }

    // Access is granted before the sheet is made, so it starts to read without being asked. The
    // answer is taken synchronously: the phase is ready as soon as answerLast returns, with no
    // further wait.
    void readyWith(const QList<ImportedList> &lists)
    {
        reader->access = true;
        make();
        ASSERT_TRUE(waitUntil([&] { return !reader->reads.isEmpty(); }, 2000));
        reader->answerLast(lists);
        ASSERT_EQ(model().phase(), Phase::ready);
    }

    // The current page is searched first, so a button there wins over one with the same text
    // elsewhere in the sheet. Returns null when no visible button matches, which callers must
    // check.
    QPushButton *buttonNamed(const QString &text) const
    {
        for (QPushButton *b : sheet->pages()->currentWidget()->findChildren<QPushButton *>())
            if (b->text() == text && b->isVisible()) return b;
        for (QPushButton *b : sheet->findChildren<QPushButton *>())
            if (b->text() == text && b->isVisibleTo(sheet.get())) return b;
        return nullptr;
    }

    // The click goes to the viewport because an item view takes its mouse events there, and
    // visualRect is given in the viewport's coordinates.
    void clickRow(int row)
    {
        QListView *view = sheet->listView();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(row, 0)).center());
    }

    void shoot(const QString &name)
    {
        spin(20);
        const QImage shot = sheet->grab().toImage();
        // A grabbed image is measured in device pixels, so the expected size is scaled: at a ratio
        // of 2 it is 1120 by 1280.
        EXPECT_EQ(shot.size(), QSize(560, 640) * shot.devicePixelRatio()) << name.toStdString();
        shot.save(screenshotFolder() + u"/import-sheet-"_s + name + u'-' + (AppTheme::current().isDark ? u"dark"_s : u"light"_s)
                  + u".png"_s);
    }
};

} // namespace

// Ticking and unticking: the count line, "Good to know" and Import follow.
TEST_F(SheetTest, TicksDriveTheCountLineCaveatsAndImport)
{
    readyWith(threeLists());
    EXPECT_EQ(sheet->countLine()->text(), u"5 to-dos, 1 completed from 3 lists"_s);
    EXPECT_EQ(sheet->caveatTexts().size(), 4);
    EXPECT_TRUE(sheet->importButton()->isEnabled());
    EXPECT_TRUE(sheet->importButton()->isDefault());
    // All three lists start out ticked, so one click on each row leaves nothing chosen.
    for (int row = 0; row < 3; ++row) clickRow(row);
    EXPECT_TRUE(model().selected().isEmpty());
    EXPECT_EQ(sheet->countLine()->text(), u"0 to-dos from 0 lists"_s);
    EXPECT_TRUE(sheet->caveatTexts().isEmpty());
    EXPECT_FALSE(sheet->importButton()->isEnabled());
    // Row 2 is Work, with its single open to-do, which also brings out the singular wording of the
    // count line.
    clickRow(2);
    EXPECT_EQ(sheet->countLine()->text(), u"1 to-do from 1 list"_s);
    // Only the two sentences every import has: Work holds no priority or place.
    EXPECT_EQ(sheet->caveatTexts().size(), 2);
    EXPECT_TRUE(sheet->importButton()->isEnabled());
    // Space on the focused row ticks it too.
    sheet->listView()->setCurrentIndex(sheet->listView()->model()->index(0, 0));
    sheet->listView()->setFocus();
    QTest::keyClick(sheet->listView(), Qt::Key_Space);
    // The selection holds list identifiers, not row numbers; row 0 appears as "ics:Garden".
    EXPECT_TRUE(model().selected().contains(u"ics:Garden"_s));
}

// The "Calendar files" option names the chosen folder, or "None"; a folder
// chosen there reads the lists again, as an option change does.
TEST_F(SheetTest, TheCalendarFilesOptionNamesTheFolderAndReadsAgain)
{
    readyWith(threeLists());
    EXPECT_EQ(sheet->folderLabel()->text(), u"None"_s);
    // Exactly one read so far is the baseline: a cancelled choice must leave it at 1, and a chosen
    // folder must raise it to 2.
    ASSERT_EQ(reader->reads.size(), 1);
    QPushButton *choose = buttonNamed(u"Choose Folder\u2026"_s);
    ASSERT_TRUE(choose);
    QTest::mouseClick(choose, Qt::LeftButton); // cancelled: nothing changes
    EXPECT_EQ(sheet->folderLabel()->text(), u"None"_s);
    EXPECT_EQ(reader->reads.size(), 1);

    // An existing folder is enough here. The scripted reader supplies the lists, so what the
    // folder contains plays no part.
    folderAnswer = data.path();
    QTest::mouseClick(choose, Qt::LeftButton);
    EXPECT_EQ(sheet->folderLabel()->toolTip(), data.path());
    EXPECT_EQ(sheet->folderLabel()->text(), data.path());
    EXPECT_EQ(reader->reads.size(), 2);
}

// An empty answer still leads to the ready phase, which readyWith asserts. The empty state shows
// in the hidden list view, the disabled button and the missing sentences, even the two that every
// other import has.
TEST_F(SheetTest, NoListsShowTheFootnoteAndNoImport)
{
    readyWith({});
    EXPECT_EQ(sheet->countLine()->text(), u"0 to-dos from 0 lists"_s);
    EXPECT_FALSE(sheet->importButton()->isEnabled());
    EXPECT_TRUE(sheet->caveatTexts().isEmpty());
    EXPECT_FALSE(sheet->listView()->isVisibleTo(sheet.get()));
}

// Importing: the count line gives way to a bar and the list being written;
// Escape stops after it and closes; the result page names what was done.
TEST_F(SheetTest, ImportShowsProgressThenTheResult)
{
    QList<ImportedList> lists;
    // Five lists of two to-dos each, which the result page later reports as 10 to-dos in 5 new
    // notes.
    for (int i = 0; i < 5; ++i) lists.append(importedList(u"List %1"_s.arg(i + 1), {importedTodo(u"a"_s), importedTodo(u"b"_s)}));
    readyWith(lists);
    QStringList seen;
    // The checks run inside the signal because the state they look at exists only while the import
    // is under way; after the wait below, the sheet has already moved to its result page.
    QObject::connect(&model(), &ReminderImportModel::progressChanged, sheet.get(), [&] {
        if (model().phase() != Phase::importing) return;
        EXPECT_FALSE(sheet->countLine()->isVisibleTo(sheet.get()));
        EXPECT_TRUE(sheet->importBar()->isVisibleTo(sheet.get()));
        EXPECT_FALSE(sheet->importButton()->isEnabled());
        seen.append(sheet->progressLine()->text());
    });
    QTest::mouseClick(sheet->importButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return model().phase() == Phase::done; }, 10000));
    // The line names the list being written and counts from one, so the first text is "1 of 5"
    // although no list is finished yet.
    EXPECT_EQ(seen.constFirst(), u"Importing 1 of 5 lists\u2026"_s);
    EXPECT_EQ(sheet->pages()->currentIndex(), 4);
    EXPECT_EQ(sheet->resultTitle()->text(), u"Imported 10 to-dos"_s);
    EXPECT_EQ(sheet->resultDetail()->text(), u"5 new notes in \u201cReminders\u201d."_s);
    QTest::keyClick(sheet.get(), Qt::Key_Return); // Done is the default
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(SheetTest, EscapeDuringAnImportWaitsForTheListBeingWritten)
{
    QList<ImportedList> lists;
    // Thirty lists leave enough work for the import to be still running when Escape arrives.
    for (int i = 0; i < 30; ++i) lists.append(importedList(u"List %1"_s.arg(i + 1), {importedTodo(u"a"_s)}));
    readyWith(lists);
    sheet->importButton()->click();
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    // Escape only asks the import to stop. The sheet stays up until the list in hand is written,
    // then closes itself, and the phase ends as done just as after a full import.
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !sheet->isVisible(); }, 10000));
    EXPECT_EQ(model().phase(), Phase::done);
}

// Every phase, light and dark, for a person to look at.
TEST_F(SheetTest, ScreenshotsOfEveryPhase)
{
    const Theme before = AppTheme::current();
    for (const Theme &theme : {Theme::paper(), Theme::midnight()}) {
        AppTheme::apply(theme);
        // A fresh reader has not been given access, so each theme's round opens on the intro page
        // instead of starting to read.
        reader = std::make_shared<ScriptedReader>();
        make();
        EXPECT_EQ(sheet->size(), QSize(560, 640));
        shoot(u"intro"_s);
        model().askForAccess();
        ASSERT_TRUE(waitUntil([&] { return model().phase() == Phase::denied; }, 2000));
        shoot(u"no-access"_s);
        reader->access = true;
        model().tryAgain();
        // The read stays unanswered until the next line, which holds the sheet in its reading
        // phase for the picture.
        shoot(u"reading"_s);
        reader->answerLast(threeLists());
        EXPECT_EQ(sheet->caveatTexts().size(), 4);
        shoot(u"ready"_s);
        model().load();
        reader->answerLast({});
        shoot(u"no-lists"_s);
        QList<ImportedList> five;
        for (int i = 0; i < 5; ++i) five.append(importedList(u"Project %1"_s.arg(i + 1), {importedTodo(u"a"_s)}));
        model().load();
        reader->answerLast(five);
        bool shot = false;
        QObject::connect(&model(), &ReminderImportModel::progressChanged, sheet.get(), [&] {
            if (model().phase() == Phase::importing && model().importedLists() == 2 && !shot) {
                // Set before the picture is taken, so that a progress signal arriving while shoot
                // spins cannot take it a second time.
                shot = true;
                // Two of five lists is 40 percent. Dividing by the bar's maximum keeps the check
                // independent of the scale the bar uses.
                EXPECT_EQ(sheet->importBar()->value() * 100 / sheet->importBar()->maximum(), 40);
                shoot(u"importing"_s);
            }
        });
        model().importChosen();
        ASSERT_TRUE(waitUntil([&] { return model().phase() == Phase::done; }, 10000));
        EXPECT_TRUE(shot);
        shoot(u"done"_s);
        sheet.reset();
        // The same lists again: nothing new.
        reader = std::make_shared<ScriptedReader>();
        readyWith(five);
        model().importChosen();
        ASSERT_TRUE(waitUntil([&] { return model().phase() == Phase::done; }, 10000));
        EXPECT_EQ(sheet->resultTitle()->text(), u"Nothing new to import"_s);
        EXPECT_EQ(sheet->resultDetail()->text(), u"5 were already there."_s);
        shoot(u"nothing-new"_s);
        sheet.reset();
        // The next theme imports the same five projects into the same store. With the notes left
        // in place, its "done" picture would show nothing new, so the folder is removed and the
        // store rescanned to notice that.
        QDir(path(u"Reminders"_s)).removeRecursively();
        store->rescan(true);
        settle();
    }
    AppTheme::apply(before);
}

// The window keeps drawing while 5,000 reminders are written: a 10 ms
// timer on the main thread is never more than 16 ms late. The library sits
// in memory where the machine has it, so what is measured is the import's
// own share of the main thread, not the disk's flush of each new file; and
// the best of three imports counts, so a machine busy with other work
// does not pass for a fault of the import.
TEST_F(SheetTest, TheWindowKeepsDrawingDuringALargeImport)
{
    std::optional<QTemporaryDir> memory;
    if (QFileInfo(u"/dev/shm"_s).isWritable()) memory.emplace(u"/dev/shm/wenk-import-XXXXXX"_s);
    // Reopens the library in the memory folder. Where that folder can't be had, the one opened in
    // SetUp stays in use.
    if (memory && memory->isValid()) open(memory->path());
    qint64 best = std::numeric_limits<qint64>::max();
    // The rounds end as soon as one is within 16 ms; the huge starting value of best makes sure
    // the first one runs.
    for (int round = 0; round < 3 && best > 16; ++round) {
        QList<ImportedList> lists;
        for (int l = 0; l < 50; ++l) {
            QList<ImportedReminder> reminders;
            for (int r = 0; r < 100; ++r) reminders.append(importedTodo(u"Task %1 of list %2"_s.arg(r).arg(l)));
            // The round number is part of the title, so every round creates new notes. Repeated
            // titles would be counted as already there, and the check for 5,000 added would fail
            // from the second round on.
            lists.append(importedList(u"Round %1 list %2"_s.arg(round).arg(l), reminders));
        }
        sheet.reset();
        reader = std::make_shared<ScriptedReader>();
        readyWith(lists);
        // The picker drawn first: its own first paint is not the import's.
        spin(100);
        QElapsedTimer clock;
        qint64 last = 0, worst = 0;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            const qint64 at = clock.elapsed();
            // Lateness is the gap since the previous tick less the 10 ms interval. Ticks at 20 and
            // 47 ms are 27 ms apart, so 17 ms late, which is over the limit.
            worst = std::max(worst, at - last - 10);
            last = at;
        });
        clock.start();
        timer.start(10);
        model().importChosen();
        ASSERT_TRUE(waitUntil([&] { return model().phase() == Phase::done; }, 60000));
        timer.stop();
        EXPECT_EQ(model().result().added, 5000);
        best = std::min(best, worst);
    }
    EXPECT_LE(best, 16);
    // Both go while the memory folder still exists, as it is a local that is removed when the test
    // body ends, before TearDown. The sheet goes first because it points into the store.
    sheet.reset();
    store.reset();
}

// ---- The way in from the main window ----

namespace {

class SheetFromWindow : public KeysFixture {
protected:
    TempDir calendars;
    MainWindow *window = nullptr;

    void SetUp() override
    {
        KeysFixture::SetUp();
        writeFile(calendars.file(u"Home.ics"_s),
                  "BEGIN:VCALENDAR\r\nX-WR-CALNAME:Home\r\n"
                  "BEGIN:VTODO\r\nUID:1\r\nSUMMARY:Water the plants\r\nEND:VTODO\r\n"
                  "BEGIN:VTODO\r\nUID:2\r\nSUMMARY:Call Ana\r\nDUE;VALUE=DATE:20250314\r\nEND:VTODO\r\n"
                  "END:VCALENDAR\r\n");
        folderLibrary({{u"Notes.md"_s, u"# Notes\n"_s}});
        // The folder is set before the window opens, so the sheet finds it chosen and gets to the
        // ready phase without anyone asking for access.
        defaults->set(QString::fromUtf16(IcsFolderSource::folderKey), calendars.path());
        window = &openMainWindow();
        // The test sends its first key to the application's focus widget, so something must have
        // the focus by then.
        focus(noteList());
    }

    // Looked up afresh on each call, because the pointer turns null once a closed sheet is gone.
    // Keep no copy of it across a cancel.
    ReminderImportSheet *sheet() const { return registry->fileActions().remindersSheet(); }
};

} // namespace

TEST_F(SheetFromWindow, CommandBarImportsAndAsksForOneSync)
{
    QSignalSpy syncs(&events, &AppEvents::syncSoon);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(window->commandBar());
    QTest::keyClicks(window->commandBar()->field(), u"import task"_s);
    QTest::keyClick(window->commandBar()->field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return sheet() && sheet()->isVisible(); }, 5000));
    EXPECT_EQ(sheet()->size(), QSize(560, 640));
    EXPECT_EQ(sheet()->parentWidget(), window);
    EXPECT_EQ(sheet()->windowModality(), Qt::WindowModal);
    ASSERT_TRUE(waitUntil([&] { return sheet()->model().phase() == Phase::ready; }, 10000));
    ASSERT_EQ(sheet()->model().lists().size(), 1);
    QTest::mouseClick(sheet()->importButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sheet()->model().phase() == Phase::done; }, 10000));
    EXPECT_EQ(QString::fromUtf8(test::readFile(library.file(u"Reminders/Home.md"_s))),
              u"# Home\n\n- [ ] Water the plants\n- [ ] Call Ana @when(2025-03-14)\n"_s);
    // Time for a second sync request to turn up, so that a size of 1 really means one request for
    // the whole import.
    spin(20);
    ASSERT_EQ(syncs.size(), 1);
    EXPECT_EQ(syncs[0][0].toString(), u"reminders imported"_s);
    sheet()->model().cancel();
    // Waiting for the old sheet to go makes sure that the one found after the menu item is
    // triggered is a new one.
    ASSERT_TRUE(waitUntil([&] { return !sheet(); }, 5000));

    // The File menu's item opens the same sheet.
    QAction *item = registry->menus().item({KeyAction::Kind::app, u"importReminders"_s});
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isEnabled());
    EXPECT_EQ(item->text(), u"Import Task Lists…"_s);
    item->trigger();
    ASSERT_TRUE(waitUntil([&] { return sheet() && sheet()->isVisible(); }, 5000));
    ASSERT_TRUE(waitUntil([&] { return sheet()->model().phase() == Phase::ready; }, 10000));
    sheet()->model().cancel();
}

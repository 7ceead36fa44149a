/*
 * Drives the import sheet's model through its phases without a real reminder source. A scripted
 * reader records each read and holds it until the test answers, so tests choose when, and in which
 * order, reads end. Access, the folder question and the current time also come from the fixture,
 * while the note store is real and imports end in files. The usual path runs from intro through
 * loading to ready, then importing and done, with denied as the branch for refused access. The
 * model borrows the store and defaults, so it has to be destroyed before them. The last tests
 * check the texts made from counts and results.
 */
#include "RemindersImport/ReminderImportModel.h"
#include "RemindersImport/ScriptedReader.h"

#include "Platform/IcsFolderSource.h"
#include "Store/NoteStoreFixture.h"
#include "Window/WindowFixture.h"

#include <QSignalSpy>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

using Phase = ReminderImportModel::Phase;


// A QSet has no fixed order, so the ids are sorted before they are compared with a list.
QStringList ids(const QSet<QString> &set)
{
    QStringList out(set.cbegin(), set.cend());
    out.sort();
    return out;
}

// Public: the phase table's steps reach it through a reference.
class ReminderImportModelTest : public NoteStoreFixture {
public:
    using NoteStoreFixture::data;
    using NoteStoreFixture::library;

    ManualClock clock;
    // Shared with the model, so the test can still answer reads and look at its counters after the
    // model is gone.
    std::shared_ptr<ScriptedReader> reader = std::make_shared<ScriptedReader>();
    // Empty stands for a chooser closed without a choice.
    std::optional<QString> folderAnswer;
    int folderQuestions = 0;
    // Runs inside the chooser, before the answer is returned, so a test can make access appear as
    // a result of the choice.
    std::function<void()> onFolderChosen;
    std::unique_ptr<ReminderImportModel> model;
    // Fixed, so that the cut-off date passed to the reader can be compared exactly.
    QDateTime now = QDateTime(QDate(2025, 3, 31), QTime(10, 0));

    // The store must exist and be open before the model gets its pointer. The callbacks read the
    // fixture's members when they are called, which lets tests set folderAnswer or now after this
    // has run.
    void SetUp() override
    {
        NoteStoreFixture::SetUp();
        makeStore();
        open();
        ReminderImportModel::Services services;
        services.store = store.get();
        services.reader = reader;
        services.defaults = defaults.get();
        services.chooseFolder = [this] {
            ++folderQuestions;
            if (folderAnswer && onFolderChosen) onFolderChosen();
            return folderAnswer;
        };
        services.clock = &clock;
        services.now = [this] { return now; };
        model = std::make_unique<ReminderImportModel>(std::move(services));
    }

    // The model goes first because it holds raw pointers to the store, the defaults and the clock.
    void TearDown() override
    {
        model.reset();
        NoteStoreFixture::TearDown();
    }

    void appear()
    {
        model->appeared();
        // Moves no time, but gives work queued on the clock for this very moment its turn.
        clock.advance(0);
    }

    // The picker with `lists` read and shown.
    void ready(const QList<ImportedList> &lists)
    {
        // Has to be set before appear(): with access the model starts reading by itself, without
        // it the intro stays.
        reader->access = true;
        appear();
        ASSERT_EQ(model->phase(), Phase::loading);
        reader->answerLast(lists);
        ASSERT_EQ(model->phase(), Phase::ready);
    }

    // An import goes on after importChosen() returns, so this waits for the phase to change. A
    // timeout fails the test, but the ASSERT leaves just this helper.
    void finishImport()
    {
        ASSERT_TRUE(waitUntil([&] { return model->phase() == Phase::done; }, 10000));
    }
};

} // namespace

// Each row of the sheet's phase table: where it starts, what happens, where
// it ends, how many reads were started and whether the sheet asked to close.
TEST_F(ReminderImportModelTest, PhaseTable)
{
    struct Row {
        const char *name;
        std::function<void(ReminderImportModelTest &)> to; // brings the model to the row's phase
        std::function<void(ReminderImportModelTest &)> event;
        Phase after;
        // Compared with loadID(), which goes up by one for each read started, including the one
        // that ready() needs.
        qint64 reads;
        bool closes;
    };
    const auto inIntro = [](ReminderImportModelTest &) {};
    // Neither the desktop nor the folder chooser gives access here. The answer arrives through the
    // event loop, hence processEvents() before the phase is checked.
    const auto inDenied = [](ReminderImportModelTest &t) {
        t.model->askForAccess();
        QCoreApplication::processEvents();
        ASSERT_EQ(t.model->phase(), Phase::denied);
    };
    const auto inReady = [](ReminderImportModelTest &t) { t.ready({importedList(u"Home"_s, {importedTodo(u"Milk"_s)})}); };
    const auto inDone = [inReady](ReminderImportModelTest &t) {
        inReady(t);
        t.model->importChosen();
        t.finishImport();
    };
    // A change in the ready phase starts a second read but stays in ready, because the old lists
    // remain on screen meanwhile. Cancel asks to close and leaves the phase as it was.
    const Row rows[] = {
        {"intro, on screen with access", [](ReminderImportModelTest &t) { t.reader->access = true; },
         [](ReminderImportModelTest &t) { t.appear(); }, Phase::loading, 1, false},
        {"intro, on screen without access", inIntro, [](ReminderImportModelTest &t) { t.appear(); }, Phase::intro, 0,
         false},
        {"intro, Continue granted by the desktop", [](ReminderImportModelTest &t) { t.reader->grants = true; },
         [](ReminderImportModelTest &t) {
             t.model->askForAccess();
             QCoreApplication::processEvents();
         },
         Phase::loading, 1, false},
        {"intro, Continue, a folder chosen",
         [](ReminderImportModelTest &t) {
             t.folderAnswer = t.library.path();
             // Access appears only through the choice, so the read this row expects can't come
             // from the desktop's answer.
             t.onFolderChosen = [&t] { t.reader->access = true; };
         },
         [](ReminderImportModelTest &t) {
             t.model->askForAccess();
             QCoreApplication::processEvents();
         },
         Phase::loading, 1, false},
        {"intro, Continue refused", inIntro,
         [](ReminderImportModelTest &t) {
             t.model->askForAccess();
             QCoreApplication::processEvents();
         },
         Phase::denied, 0, false},
        {"denied, Try Again with access now", inDenied,
         [](ReminderImportModelTest &t) {
             t.reader->access = true;
             t.model->tryAgain();
         },
         Phase::loading, 1, false},
        {"denied, Try Again still refused", inDenied, [](ReminderImportModelTest &t) { t.model->tryAgain(); },
         Phase::denied, 0, false},
        {"denied, Choose Folder", inDenied,
         [](ReminderImportModelTest &t) {
             // The scripted reader still reports no access after the choice, so a chosen folder
             // alone doesn't start a read.
             t.folderAnswer = t.library.path();
             t.model->chooseFolder();
         },
         Phase::denied, 0, false},
        {"ready, an option changes", inReady, [](ReminderImportModelTest &t) { t.model->setIncludeDone(true); },
         Phase::ready, 2, false},
        {"ready, a new folder", inReady,
         [](ReminderImportModelTest &t) {
             t.folderAnswer = t.data.path();
             t.model->chooseFolder();
         },
         Phase::ready, 2, false},
        {"ready, the same folder again", inReady,
         [](ReminderImportModelTest &t) {
             t.folderAnswer = t.data.path();
             t.model->chooseFolder();
             // Choosing the folder already in use starts nothing: one read from ready() and one
             // from the first choice make 2, not 3.
             t.model->chooseFolder();
         },
         Phase::ready, 2, false},
        {"ready, Import", inReady,
         [](ReminderImportModelTest &t) {
             t.model->importChosen();
             EXPECT_EQ(t.model->phase(), Phase::importing);
             t.finishImport();
         },
         Phase::done, 1, false},
        {"intro, Cancel", inIntro, [](ReminderImportModelTest &t) { t.model->cancel(); }, Phase::intro, 0, true},
        {"denied, Cancel", inDenied, [](ReminderImportModelTest &t) { t.model->cancel(); }, Phase::denied, 0, true},
        {"ready, Cancel", inReady, [](ReminderImportModelTest &t) { t.model->cancel(); }, Phase::ready, 1, true},
        {"done, Done", inDone, [](ReminderImportModelTest &t) { t.model->cancel(); }, Phase::done, 1, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The framework has already called SetUp() once, so each row first takes that state down
        // and builds its own. The SetUp() of the last row is matched by the framework's closing
        // TearDown().
        TearDown();
        // A new reader drops the access flag and the recorded reads of the row before. It must be
        // in place before SetUp(), which hands it to the model.
        reader = std::make_shared<ScriptedReader>();
        folderAnswer.reset();
        onFolderChosen = {};
        // Two rows choose the same data folder. If it stayed stored, the second of them would no
        // longer be choosing a new one.
        defaults->remove(QString::fromUtf16(IcsFolderSource::folderKey));
        SetUp();
        row.to(*this);
        // Created after the model has been brought to its phase, so signals sent on the way there
        // don't count.
        QSignalSpy closed(model.get(), &ReminderImportModel::closeRequested);
        row.event(*this);
        EXPECT_EQ(model->phase(), row.after);
        EXPECT_EQ(model->loadID(), row.reads);
        EXPECT_EQ(closed.size(), row.closes ? 1 : 0);
    }
}

TEST_F(ReminderImportModelTest, RefusedAccessAsksTheDesktopThenForAFolder)
{
    model->askForAccess();
    QCoreApplication::processEvents();
    // One request to the desktop and, after its refusal, one folder question; the chooser is not
    // the first resort.
    EXPECT_EQ(reader->accessRequests, 1);
    EXPECT_EQ(folderQuestions, 1);
    EXPECT_EQ(model->phase(), Phase::denied);
    // A folder chosen but unreadable still leaves no access.
    folderAnswer = u"/nonexistent"_s;
    model->tryAgain();
    EXPECT_EQ(model->phase(), Phase::denied);
    // Still zero after both attempts: without access no read is started.
    EXPECT_EQ(model->loadID(), 0);
}

// The first read ticks every list; later ones keep what the user unticked,
// tick lists that are new, and forget lists that are gone.
TEST_F(ReminderImportModelTest, SelectionFollowsTheReads)
{
    ready({importedList(u"A"_s), importedList(u"B"_s)});
    // importedList() derives the id from the title, "A" giving "ics:A".
    EXPECT_EQ(ids(model->selected()), (QStringList{u"ics:A"_s, u"ics:B"_s}));
    model->setChosen(u"ics:B"_s, false);
    model->setIncludeDone(true);
    ASSERT_EQ(reader->reads.size(), 2);
    // Including completed ones reaches back 30 days from the fixture's now, here to 1 March 2025,
    // 10:00.
    EXPECT_EQ(reader->reads[1].since, now.addDays(-30));
    reader->answerLast({importedList(u"A"_s), importedList(u"B"_s)});
    EXPECT_EQ(ids(model->selected()), (QStringList{u"ics:A"_s}));
    model->load();
    // B disappears and C is new, so A keeps its tick and C gets one, while B leaves the selection.
    reader->answerLast({importedList(u"A"_s), importedList(u"C"_s)});
    EXPECT_EQ(ids(model->selected()), (QStringList{u"ics:A"_s, u"ics:C"_s}));
    EXPECT_EQ(model->phase(), Phase::ready);
    // Without the option no completed ones are asked for.
    model->setIncludeDone(false);
    EXPECT_FALSE(reader->reads.last().since);
}

// Two quick option changes: only the newer read applies, whichever ends first.
TEST_F(ReminderImportModelTest, OnlyTheNewestReadApplies)
{
    for (const bool newerEndsFirst : {true, false}) {
        SCOPED_TRACE(newerEndsFirst ? "newer first" : "older first");
        // Both orders need a fresh model and reader, as the reads are addressed by their index.
        TearDown();
        reader = std::make_shared<ScriptedReader>();
        SetUp();
        ready({importedList(u"A"_s)});
        model->setIncludeDone(true);
        model->setIncludeDone(false);
        // Index 0 is the read answered by ready(), 1 the one with completed ones, and 2 the
        // newest.
        ASSERT_EQ(reader->reads.size(), 3);
        if (newerEndsFirst) {
            reader->answer(2, {importedList(u"New"_s)});
            reader->answer(1, {importedList(u"Old"_s)});
        } else {
            reader->answer(1, {importedList(u"Old"_s)});
            // The outdated answer is dropped on arrival, so the lists from the first read stay
            // until the newest one ends.
            EXPECT_EQ(model->lists().constFirst().title, u"A"_s);
            reader->answer(2, {importedList(u"New"_s)});
        }
        ASSERT_EQ(model->lists().size(), 1);
        EXPECT_EQ(model->lists().constFirst().title, u"New"_s);
    }
}

// A read that passes no list shows an empty picker; the next read passes
// through "loading" again.
TEST_F(ReminderImportModelTest, NoListsThenAnOption)
{
    ready({});
    EXPECT_FALSE(model->canImport());
    EXPECT_EQ(ReminderImportModel::countLine(model->summary()), u"0 to-dos from 0 lists"_s);
    model->setIncludeDone(true);
    // With no lists on screen there is nothing to keep showing, unlike an option change over a
    // filled picker, which stays in ready.
    EXPECT_EQ(model->phase(), Phase::loading);
    reader->answerLast({importedList(u"A"_s, {importedTodo(u"x"_s)})});
    EXPECT_EQ(model->phase(), Phase::ready);
    EXPECT_TRUE(model->canImport());
    // A list is there but none is ticked, which blocks the import just as an empty picker does.
    model->setChosen(u"ics:A"_s, false);
    EXPECT_FALSE(model->canImport());
}

// The import writes the chosen lists only, then a read that was under way
// updates the lists and leaves the result on screen.
TEST_F(ReminderImportModelTest, ImportThenALateRead)
{
    ready({importedList(u"Home"_s, {importedTodo(u"Milk"_s), importedTodo(u"Old"_s, true)}), importedList(u"Work"_s, {importedTodo(u"Call"_s)})});
    model->setChosen(u"ics:Work"_s, false);
    // Left unanswered on purpose, so that this read is still open while the import runs and after
    // it.
    model->load();
    QSignalSpy progress(model.get(), &ReminderImportModel::progressChanged);
    model->importChosen();
    EXPECT_FALSE(model->canImport());
    model->importChosen(); // a second press while importing does nothing
    finishImport();
    // The two to-dos of "Home" in one new note. The completed one is written too: leaving those
    // out is a matter for the read, not for the import.
    EXPECT_EQ(model->result(), (ReminderImportResult{1, 0, 2, 0, 0, u"Reminders"_s}));
    EXPECT_EQ(model->importedLists(), 1);
    EXPECT_GE(progress.size(), 2);
    EXPECT_EQ(readFile(path(u"Reminders/Home.md"_s)), "# Home\n\n- [ ] Milk\n- [x] Old\n");
    EXPECT_FALSE(QFile::exists(path(u"Reminders/Work.md"_s)));

    reader->answerLast({importedList(u"Home"_s), importedList(u"Garden"_s)});
    // A late read must not throw the user from the result back to the picker, even though the
    // lists behind it are replaced.
    EXPECT_EQ(model->phase(), Phase::done);
    EXPECT_EQ(model->lists().size(), 2);
    EXPECT_TRUE(model->selected().contains(u"ics:Garden"_s));
}

// Cancel during an import lets the list being written finish, then closes.
TEST_F(ReminderImportModelTest, CancelDuringAnImportClosesAfterIt)
{
    QList<ImportedList> lists;
    // Enough lists that some are still waiting when Cancel arrives right after the start; each
    // would become a note of its own.
    for (int i = 0; i < 40; ++i) lists.append(importedList(u"List %1"_s.arg(i), {importedTodo(u"t"_s)}));
    ready(lists);
    QSignalSpy closed(model.get(), &ReminderImportModel::closeRequested);
    model->importChosen();
    model->cancel();
    // Closing at once could interrupt a list halfway, so the request waits for the import to stop.
    EXPECT_EQ(closed.size(), 0);
    finishImport();
    EXPECT_EQ(closed.size(), 1);
    // Fewer than 40 notes shows that Cancel cut the import short instead of merely delaying the
    // close.
    EXPECT_LT(model->result().notesCreated, 40);
}

TEST_F(ReminderImportModelTest, ClosingCancelsTheRead)
{
    ready({importedList(u"A"_s)});
    model->load();
    model.reset();
    // Just the open read is cancelled; the one answered in ready() had already ended.
    EXPECT_EQ(reader->cancels, 1);
    // The read ending later reaches nothing.
    reader->answerLast({importedList(u"B"_s)});
}

TEST(ReminderImportTexts, CountLine)
{
    const auto summary = [](int lists, int open, int done) {
        ReminderImportSummary s;
        s.lists = lists;
        s.open = open;
        s.done = done;
        return s;
    };
    // Open and completed to-dos are counted apart, so 12 and 3 do not overlap. The completed part
    // goes away at zero, while the open count is shown even then.
    const std::pair<ReminderImportSummary, QString> cases[] = {
        {summary(1, 1, 0), u"1 to-do from 1 list"_s},
        {summary(2, 12, 3), u"12 to-dos, 3 completed from 2 lists"_s},
        {summary(0, 0, 0), u"0 to-dos from 0 lists"_s},
        {summary(3, 0, 1), u"0 to-dos, 1 completed from 3 lists"_s},
    };
    for (const auto &[s, text] : cases) EXPECT_EQ(ReminderImportModel::countLine(s), text);
}

TEST(ReminderImportTexts, ListDetail)
{
    ImportedList plain = importedList(u"Home"_s, {importedTodo(u"a"_s), importedTodo(u"b"_s), importedTodo(u"c"_s), importedTodo(u"d"_s), importedTodo(u"e"_s)});
    // The third member is the group the list belongs to, shown as "In" with its name. Sections
    // count when they have a title, empty ones included, so the untitled first one is left out and
    // three remain.
    ImportedList grouped{u"g"_s, u"Garden"_s, u"Home"_s,
                         {ImportedSection{std::nullopt, {importedTodo(u"a"_s), importedTodo(u"b"_s, true), importedTodo(u"c"_s, true)}},
                          ImportedSection{u"One"_s, {}}, ImportedSection{u"Two"_s, {}}, ImportedSection{u"Three"_s, {}}}};
    // Two sections, but neither has a title, so the text mentions none.
    ImportedList untitled{u"u"_s, u"U"_s, std::nullopt,
                          {ImportedSection{std::nullopt, {importedTodo(u"a"_s, true)}}, ImportedSection{std::nullopt, {}}}};
    ImportedList oneSection{u"o"_s, u"O"_s, std::nullopt, {ImportedSection{u"Only"_s, {}}}};
    const std::pair<ImportedList, QString> cases[] = {
        {plain, u"5 to-dos"_s},
        {grouped, u"In \u201cHome\u201d \u00b7 1 to-do \u00b7 2 completed \u00b7 3 sections"_s},
        {untitled, u"0 to-dos \u00b7 1 completed"_s},
        {oneSection, u"0 to-dos \u00b7 1 section"_s},
    };
    for (const auto &[l, text] : cases) EXPECT_EQ(ReminderImportModel::listDetail(l), text);
}

TEST(ReminderImportTexts, Result)
{
    struct Case {
        ReminderImportResult result;
        QString title;
        QString detail;
    };
    // The title depends on the third number, the to-dos added; zero gives "Nothing new". The
    // detail joins the parts that aren't zero, and if none is left it says that the lists were
    // empty. In the third row, 2, 1, 9 and 7 become two new notes, one extended note, nine
    // imported and seven already there.
    const Case cases[] = {
        {{1, 0, 1, 0, 0, u"Reminders"_s}, u"Imported 1 to-do"_s, u"1 new note in \u201cReminders\u201d."_s},
        {{0, 0, 0, 4, 0, u"Reminders"_s}, u"Nothing new to import"_s, u"4 were already there."_s},
        {{2, 1, 9, 7, 0, u"Reminders"_s}, u"Imported 9 to-dos"_s,
         u"2 new notes in \u201cReminders\u201d; 1 note from before got the new ones; 7 were already there."_s},
        {{0, 2, 3, 1, 2, u"Reminders"_s}, u"Imported 3 to-dos"_s,
         u"2 notes from before got the new ones; 1 were already there; 2 couldn\u2019t be written."_s},
        {{0, 0, 0, 0, 0, u"Reminders"_s}, u"Nothing new to import"_s, u"The chosen lists hold no to-dos."_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ReminderImportModel::resultTitle(c.result), c.title);
        EXPECT_EQ(ReminderImportModel::resultDetail(c.result), c.detail);
    }
    // The first argument is how many lists are finished, so 11 means the twelfth is being written.
    EXPECT_EQ(ReminderImportModel::progressLine(11, 50), u"Importing 12 of 50 lists\u2026"_s);
    // With all lists finished the number stops at the total, giving 1 of 1 and not 2 of 1.
    EXPECT_EQ(ReminderImportModel::progressLine(1, 1), u"Importing 1 of 1 list\u2026"_s);
}

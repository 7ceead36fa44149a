/*
 * Checks how reminder lists become Markdown notes, by the counts an import returns and by the
 * bytes it leaves on disk. Most tests use importNow, which gives its result directly; others start
 * a job, whose result they read only once isFinished is true. Several import twice into one store,
 * since recognising reminders that are already in a note is what keeps a repeated import from
 * adding them again. Tests that read a merged note from disk call saveNow first.
 */
#include "RemindersImport/ReminderImport.h"
#include "RemindersImport/ReminderMarkdown.h"

#include "Store/NoteStoreFixture.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QSignalSpy>

#include <sys/stat.h>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// The title fills both constructor arguments, so reminders made here differ by title and children
// alone.
ImportedReminder reminder(const QString &title, QList<ImportedReminder> children = {})
{
    ImportedReminder r(title, title);
    r.children = std::move(children);
    return r;
}

// All reminders go into one section without a title. Without a group the note lands directly in
// the target folder; with one, in a subfolder of that name.
ImportedList list(const QString &title, QList<ImportedReminder> reminders, std::optional<QString> group = {})
{
    return ImportedList{title, title, std::move(group), {ImportedSection{std::nullopt, std::move(reminders)}}};
}

// The first two numbers count notes, the other three count reminders, subtasks included. For
// example, counts(1, 0, 2, 0) is one new note holding two reminders.
ReminderImportResult counts(int created, int updated, int added, int already, int notWritten = 0)
{
    return ReminderImportResult{created, updated, added, already, notWritten, u"Reminders"_s};
}

class ReminderImportTest : public NoteStoreFixture {
protected:
    void SetUp() override
    {
        NoteStoreFixture::SetUp();
        makeStore();
        open();
    }

    ReminderImportResult importNow(const QList<ImportedList> &lists)
    {
        return ReminderImport::importNow(*store, lists, u"Reminders"_s);
    }

    // Every file below the library with its bytes and modification time.
    QMap<QString, std::pair<QByteArray, QDateTime>> files() const
    {
        QMap<QString, std::pair<QByteArray, QDateTime>> out;
        QDirIterator it(library.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            // The modification time is kept besides the bytes, so a file rewritten with the same
            // content still shows up as a difference.
            out.insert(file, {readFile(file), QFileInfo(file).lastModified()});
        }
        return out;
    }
};

} // namespace

TEST_F(ReminderImportTest, GroupFolderAndTakenName)
{
    // This note has no "# Groceries" heading, so the import leaves it alone and takes the next
    // free name, "Groceries 2.md".
    writeFile(path(u"Reminders/Work/Groceries.md"_s), "shopping for the office\n");
    store->rescan(true);
    const auto result = importNow({list(u"Groceries"_s, {reminder(u"Milk"_s), reminder(u"Eggs"_s)}, u"Work"_s)});
    EXPECT_EQ(result, counts(1, 0, 2, 0));
    EXPECT_EQ(readFile(path(u"Reminders/Work/Groceries 2.md"_s)), "# Groceries\n\n- [ ] Milk\n- [ ] Eggs\n");
    EXPECT_EQ(readFile(path(u"Reminders/Work/Groceries.md"_s)), "shopping for the office\n");
    EXPECT_TRUE(store->folders().contains(u"Reminders/Work"_s));
    const Note *made = noteAt(u"Reminders/Work/Groceries 2.md"_s);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->folderPath, u"Reminders/Work"_s);
    // Imported notes are kept out of the set of notes created in this session.
    EXPECT_FALSE(store->createdThisSession().contains(made->id));
}

TEST_F(ReminderImportTest, SecondImportTouchesNothing)
{
    // A title with outer spaces and a line break can't stand in a one-line item as it is. The
    // second import must still recognise what the first one made of it.
    ImportedReminder odd = reminder(u"  line\r\nbreak "_s);
    ImportedReminder gym = reminder(u"Gym"_s);
    gym.recurrence = Recurrence(2, Recurrence::Unit::week, {2, 4});
    const QList<ImportedList> lists{
        list(u"Groceries"_s, {reminder(u"Milk"_s, {reminder(u"Oat"_s)}), reminder(u""_s), odd, gym}),
        list(u"a/b: c"_s, {reminder(u"x"_s)}, u"Work"_s),
        list(u"Empty"_s, {}),
    };
    // Milk, its subtask Oat, the untitled one, the odd one and Gym make five, and x makes six. The
    // empty list gets no note, so only two are created.
    EXPECT_EQ(importNow(lists), counts(2, 0, 6, 0));
    store->saveNow();
    const auto before = files();
    EXPECT_TRUE(before.contains(path(u"Reminders/Groceries.md"_s)));
    // The slash and the colon can't stay in the file name, so each turns into a dash: "a/b: c"
    // becomes "a-b- c.md".
    EXPECT_TRUE(before.contains(path(u"Reminders/Work/a-b- c.md"_s)));

    EXPECT_EQ(importNow(lists), counts(0, 0, 0, 6));
    store->saveNow();
    EXPECT_EQ(files(), before);
    EXPECT_EQ(store->notes().size(), 2);
}

TEST_F(ReminderImportTest, NewRemindersAreMergedIntoTheNote)
{
    EXPECT_EQ(importNow({list(u"Home"_s, {reminder(u"Paint"_s)})}), counts(1, 0, 1, 0));
    // New at the source: a reminder with a subtask, and a subtask of one
    // already there, which is never placed inside its block.
    const auto result = importNow(
        {list(u"Home"_s, {reminder(u"Paint"_s, {reminder(u"Brushes"_s)}), reminder(u"Fix"_s, {reminder(u"Nail"_s)})})});
    // One note is updated. Fix and Nail are added, Paint was already there, and Brushes counts as
    // not written, because its parent's block already stands in the note.
    EXPECT_EQ(result, counts(0, 1, 2, 1, 1));
    store->saveNow();
    EXPECT_EQ(readFile(path(u"Reminders/Home.md"_s)), "# Home\n\n- [ ] Paint\n- [ ] Fix\n\t- [ ] Nail\n");
}

TEST_F(ReminderImportTest, TwoListsOfOneTitleShareANote)
{
    const auto result = importNow({list(u"Same"_s, {reminder(u"a"_s)}), list(u"Same"_s, {reminder(u"b"_s), reminder(u"a"_s)})});
    // The first list creates the note and the second finds it: b is added, while its a is already
    // there. Hence one created, one updated, two added and one already present.
    EXPECT_EQ(result, counts(1, 1, 2, 1));
    store->saveNow();
    EXPECT_EQ(readFile(path(u"Reminders/Same.md"_s)), "# Same\n\n- [ ] a\n- [ ] b\n");
}

TEST_F(ReminderImportTest, ExistingFolderIsUsed)
{
    QDir().mkpath(path(u"Reminders"_s));
    // The folder was made behind the store's back, so a rescan is needed before the store knows of
    // it.
    store->rescan(true);
    ASSERT_TRUE(store->folders().contains(u"Reminders"_s));
    EXPECT_EQ(importNow({list(u"L"_s, {reminder(u"a"_s)})}), counts(1, 0, 1, 0));
    EXPECT_TRUE(QFile::exists(path(u"Reminders/L.md"_s)));
    EXPECT_FALSE(QFileInfo::exists(path(u"Reminders 2"_s)));
}

TEST_F(ReminderImportTest, UserNoteOfTheSameTitleIsNotTaken)
{
    // Titled Groceries by its file name, with no such heading.
    writeFile(path(u"Reminders/Groceries.md"_s), "milk, eggs\n");
    store->rescan(true);
    EXPECT_EQ(importNow({list(u"Groceries"_s, {reminder(u"Milk"_s)})}), counts(1, 0, 1, 0));
    EXPECT_EQ(readFile(path(u"Reminders/Groceries.md"_s)), "milk, eggs\n");
    EXPECT_TRUE(QFile::exists(path(u"Reminders/Groceries 2.md"_s)));
}

TEST_F(ReminderImportTest, ReadOnlyFolderCountsNotWritten)
{
    QDir().mkpath(path(u"Reminders"_s));
    ASSERT_EQ(::chmod(QFile::encodeName(path(u"Reminders"_s)).constData(), 0555), 0);
    // Some users, such as root, can write despite the mode bits, and then no refusal can be
    // provoked. The result is kept in a variable because the mode is put back before the skip is
    // decided.
    const bool writable = QFileInfo(path(u"Reminders"_s)).isWritable();
    if (!writable) {
        store->rescan(true);
        const auto result = importNow({list(u"L"_s, {reminder(u"a"_s, {reminder(u"b"_s)})}),
                                       list(u"G"_s, {reminder(u"c"_s)}, u"Work"_s)});
        // The subtask b counts as well, so a, b and c make three.
        EXPECT_EQ(result, counts(0, 0, 0, 0, 3));
        EXPECT_TRUE(store->notes().isEmpty());
    }
    ::chmod(QFile::encodeName(path(u"Reminders"_s)).constData(), 0755);
    // GTEST_SKIP returns from the test, so it has to come after the permissions are restored.
    if (writable) GTEST_SKIP() << "this user writes into read-only folders; FolderInTheWay covers refusals";
}

TEST_F(ReminderImportTest, FolderInTheWayCountsNotWritten)
{
    // A file where the folder should be: nothing can be written below it.
    writeFile(path(u"Reminders"_s), "a file\n");
    store->rescan(true);
    const auto result = importNow({list(u"L"_s, {reminder(u"a"_s, {reminder(u"b"_s)})}),
                                   list(u"G"_s, {reminder(u"c"_s)}, u"Work"_s)});
    EXPECT_EQ(result, counts(0, 0, 0, 0, 3));
    for (const Note &note : store->notes()) EXPECT_NE(note.folderPath, u"Reminders"_s);
    // A blocked target is reported through the counts; the import doesn't turn to a second folder
    // name.
    EXPECT_FALSE(QFileInfo::exists(path(u"Reminders 2"_s)));
}

TEST_F(ReminderImportTest, BuiltInLibraryKeepsListsAtTheTop)
{
    store->switchToBuiltIn();
    settle();
    // The built-in library may hold notes already, so the test compares against this count instead
    // of zero.
    const qsizetype before = store->notes().size();
    EXPECT_EQ(importNow({list(u"Chores"_s, {reminder(u"Sweep"_s)}, u"Work"_s)}), counts(1, 0, 1, 0));
    ASSERT_EQ(store->notes().size(), before + 1);
    const Note &made = store->notes().constLast();
    // The group "Work" was given, yet the note has no folder. That is why the next import finds
    // the same note without naming a group.
    EXPECT_EQ(made.folderPath, QString());
    EXPECT_EQ(made.text(), u"# Chores\n\n- [ ] Sweep\n"_s);
    EXPECT_EQ(importNow({list(u"Chores"_s, {reminder(u"Sweep"_s), reminder(u"Dust"_s)})}), counts(0, 1, 1, 1));
}

TEST_F(ReminderImportTest, JobPlansOnAWorkerAndAppliesOnTheMainThread)
{
    QList<ImportedList> lists;
    for (int i = 0; i < 6; ++i) lists.append(list(u"List "_s + QString::number(i), {reminder(u"a"_s)}));
    // A second list with the title of the first must see the note that an earlier step of the same
    // job created, and merge into it instead of making a seventh.
    lists.append(list(u"List 0"_s, {reminder(u"b"_s)}));
    ReminderImport job(*store, lists, u"Reminders"_s);
    QSignalSpy progress(&job, &ReminderImport::progress);
    QSignalSpy finished(&job, &ReminderImport::finished);
    QSignalSpy sync(&ReminderImportNotices::shared(), &ReminderImportNotices::syncRequested);
    job.start();
    ASSERT_TRUE(waitUntil([&] { return job.isFinished(); }, 10000));
    // Progress comes once per list, not per note: seven lists give seven signals, though only six
    // notes come out.
    EXPECT_EQ(progress.size(), 7);
    EXPECT_EQ(progress.constLast(), (QVariantList{7, 7}));
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(job.result(), counts(6, 1, 7, 0));
    // One sync request covers the whole job, however many notes it wrote.
    ASSERT_EQ(sync.size(), 1);
    EXPECT_EQ(sync.constFirst().constFirst().toString(), u"reminders imported"_s);
    store->saveNow();
    EXPECT_EQ(readFile(path(u"Reminders/List 0.md"_s)), "# List 0\n\n- [ ] a\n- [ ] b\n");
}

TEST_F(ReminderImportTest, NoteChangedMeanwhileIsMergedAgain)
{
    EXPECT_EQ(importNow({list(u"Home"_s, {reminder(u"Paint"_s)})}), counts(1, 0, 1, 0));
    const Note *note = noteAt(u"Reminders/Home.md"_s);
    ASSERT_TRUE(note);
    // The id is kept rather than the pointer, since the note is changed and looked up again later.
    const QUuid id = note->id;
    ReminderImport job(*store, {list(u"Home"_s, {reminder(u"Paint"_s), reminder(u"Fix"_s)})}, u"Reminders"_s);
    job.start();
    // The user types while the worker plans.
    store->updateText(id, u"# Home\n\n- [ ] Paint\n- [ ] Fix the door\nmine\n"_s, true);
    ASSERT_TRUE(waitUntil([&] { return job.isFinished(); }, 10000));
    EXPECT_EQ(job.result(), counts(0, 1, 1, 1));
    // "Fix the door" doesn't pass for "Fix", so a new item is added. It goes after the user's last
    // line, and what was typed stays as it is.
    EXPECT_EQ(store->note(id)->text(), u"# Home\n\n- [ ] Paint\n- [ ] Fix the door\nmine\n- [ ] Fix\n"_s);
}

TEST_F(ReminderImportTest, CancelStopsAfterTheCurrentList)
{
    QList<ImportedList> lists;
    for (int i = 0; i < 50; ++i) lists.append(list(u"L"_s + QString::number(i), {reminder(u"a"_s)}));
    ReminderImport job(*store, lists, u"Reminders"_s);
    QObject::connect(&job, &ReminderImport::progress, &job, [&](int done) {
        // Cancelling from inside the progress signal fixes the moment: two lists are finished, and
        // the result must show exactly two notes, with no third begun.
        if (done == 2) job.cancel();
    });
    job.start();
    ASSERT_TRUE(waitUntil([&] { return job.isFinished(); }, 10000));
    EXPECT_EQ(job.result().notesCreated, 2);
}

// A new note whose first file is written off the main thread: in the store
// at once; a rescan before the write neither drops it nor reads it twice;
// a failed write takes it out again without touching any file.
TEST_F(ReminderImportTest, NoteWrittenOffTheMainThread)
{
    const qsizetype before = store->notes().size();
    const auto made = store->createNamedUnwritten(u"a/b: c"_s, QString(), u"# a/b: c\n\n- [ ] x\n"_s);
    ASSERT_TRUE(made && made->filePath());
    // The path is settled before any file exists, so the writer needs only this path and the text,
    // and no access to the store.
    EXPECT_EQ(*made->filePath(), path(u"a-b- c.md"_s));
    store->rescan(true);
    ASSERT_EQ(store->notes().size(), before + 1);
    ASSERT_TRUE(NoteStore::writeNewFile(*made->filePath(), made->text()));
    // Reports that the file is written. After that the rescan must match the file to the note it
    // came from, so the count stays at one more than before.
    store->finishNewFile(made->id, true);
    store->rescan(true);
    ASSERT_EQ(store->notes().size(), before + 1);
    EXPECT_EQ(store->note(made->id)->text(), u"# a/b: c\n\n- [ ] x\n"_s);

    const auto lost = store->createNamedUnwritten(u"Lost"_s, QString(), u"# Lost\n"_s);
    ASSERT_TRUE(lost);
    // Reporting failure takes the note out of the store again. No write was attempted here, so no
    // file may appear either.
    store->finishNewFile(lost->id, false);
    EXPECT_FALSE(store->note(lost->id));
    EXPECT_FALSE(QFile::exists(path(u"Lost.md"_s)));
    EXPECT_EQ(store->notes().size(), before + 1);
}

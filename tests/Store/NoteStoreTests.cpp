/*
 * Drives a NoteStore through the fixture and checks what follows from a change of its notes, its
 * folders or its stored settings. Most tests make a store, then open the folder on disk or load
 * the built-in library, and call setNotes, the call that sets off the signals and refreshes the
 * lookups. Expectations read right after that call cover its immediate effects, while debounced
 * work needs the waiting helpers. Files and defaults have to be in place before the store that
 * reads them is made or opened.
 */
#include "NoteStoreFixture.h"

#include "Reminders/ReminderScheduler.h"
#include "Store/LibrarySnapshot.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

using NoteStoreState = NoteStoreFixture;

TEST_F(NoteStoreState, EveryChangeOfTheNotesAsksTheFollowUpsInOrder)
{
    // Written before the library is opened, so the list is not empty when notes.first() is called
    // below.
    writeFile(path(u"a.md"_s), "a");
    makeStore();
    open();

    QStringList steps;
    // Declared after steps and so destroyed before it: the connections end while the list their
    // lambdas capture still exists. The store and the shared scheduler are not local to this test.
    QObject context;
    QObject::connect(store.get(), &NoteStore::willChange, &context, [&] { steps.append(u"notice"_s); });
    QObject::connect(store.get(), &NoteStore::notesChanged, &context, [&] { steps.append(u"notesChanged"_s); });
    QObject::connect(&ReminderScheduler::shared(), &ReminderScheduler::scheduledSoon, &context,
                     [&] { steps.append(u"reminders"_s); });
    QObject::connect(store.get(), &NoteStore::searchIndexUpdateScheduled, &context,
                     [&] { steps.append(u"search index"_s); });
    QObject::connect(store.get(), &NoteStore::snapshotScheduled, &context, [&] { steps.append(u"snapshot"_s); });

    const int version = store->notesVersion();
    // The edit is made on a copy, so the store learns of it only through setNotes.
    QList<Note> notes = store->notes();
    notes.first().pinned = true;
    store->setNotes(notes);

    EXPECT_EQ(steps, (QStringList{u"notice"_s, u"notesChanged"_s, u"reminders"_s,
                                  u"search index"_s, u"snapshot"_s}));
    EXPECT_EQ(store->notesVersion(), version + 1);
    EXPECT_TRUE(ReminderScheduler::shared().isPending());

    // The snapshot follows 3 s after the last change, not at once.
    const QString snapshotFile = LibrarySnapshot::fileURL(library.path(), store->dataFolder());
    EXPECT_FALSE(QFile::exists(snapshotFile));
    // The 15 s are an upper bound with slack over the 3 s delay; the wait ends as soon as the file
    // exists.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(snapshotFile); }, 15000));
    const auto written = LibrarySnapshot::read(library.path(), store->dataFolder());
    ASSERT_TRUE(written);
    EXPECT_EQ(written->notes.size(), 1);

    // The reminder scheduler's debounce: a second request re-arms one reschedule.
    QSignalSpy due(&ReminderScheduler::shared(), &ReminderScheduler::rescheduleDue);
    store->setNotes(store->notes());
    spin(500);
    store->setNotes(store->notes());
    ASSERT_TRUE(waitUntil([&] { return due.count() > 0; }, 10000));
    spin(300);
    EXPECT_EQ(due.count(), 1);
}

TEST_F(NoteStoreState, BuiltInLibraryWritesNoSnapshot)
{
    makeStore();
    store->loadBuiltIn();
    // The spies are attached after loading, so the one index request counted below comes from
    // setNotes alone.
    QSignalSpy snapshots(store.get(), &NoteStore::snapshotScheduled);
    QSignalSpy index(store.get(), &NoteStore::searchIndexUpdateScheduled);
    store->setNotes({Note(QUuid::createUuid(), u"x"_s, QDateTime::currentDateTime())});
    EXPECT_EQ(snapshots.count(), 0);
    EXPECT_EQ(index.count(), 1);
    EXPECT_FALSE(store->menu().isFolder());
    EXPECT_EQ(store->menu().libraryItems(),
              (QList<SidebarItem>{SidebarItem::notes(), SidebarItem::todo(), SidebarItem::recent(),
                                  SidebarItem::archive(), SidebarItem::trash()}));
}

TEST_F(NoteStoreState, NoteLooksUpByIdentifierAfterEveryChange)
{
    makeStore();
    const QDateTime now = QDateTime::currentDateTime();
    const QUuid shared = QUuid::createUuid(), single = QUuid::createUuid();
    store->setNotes({Note(shared, u"first"_s, now), Note(single, u"single"_s, now)});
    // The result is dereferenced unchecked, so a failed lookup here would crash the test rather
    // than fail an expectation.
    EXPECT_EQ(store->note(single)->text(), u"single"_s);
    EXPECT_EQ(store->note(shared)->text(), u"first"_s);
    EXPECT_FALSE(store->note(QUuid::createUuid()));

    // The index is rebuilt for the new list; of two notes with one id the later is found.
    store->setNotes({Note(shared, u"first"_s, now), Note(shared, u"second"_s, now)});
    EXPECT_EQ(store->note(shared)->text(), u"second"_s);
    EXPECT_FALSE(store->note(single));
}

TEST_F(NoteStoreState, SortedFoldersUseTheFileManagersOrderUntilFoldersChange)
{
    for (const char *folder : {"Notes 10", "Notes 2", "alpha", "Notes 2/Sub"})
        QDir().mkpath(path(QString::fromUtf8(folder)));
    makeStore();
    open();
    const QStringList sorted = store->sortedFolders();
    // Letter case is ignored and digits compare as numbers: plain character order would put "Notes
    // 10" before "Notes 2", and both before "alpha". A subfolder comes right after its parent.
    EXPECT_EQ(sorted, (QStringList{u"alpha"_s, u"Notes 2"_s, u"Notes 2/Sub"_s, u"Notes 10"_s}));

    // Notes changes keep the folder caches; a change of the folders drops them.
    store->setNotes(store->notes());
    EXPECT_EQ(store->sortedFolders(), sorted);
    QDir().mkpath(path(u"Notes 1"_s));
    store->rescan(true);
    // The order is now alpha, Notes 1, Notes 2, Notes 2/Sub, Notes 10, so the new folder has index
    // 1.
    EXPECT_EQ(store->sortedFolders().at(1), u"Notes 1"_s);
}

TEST_F(NoteStoreState, ConstructionReadsTheDefaultsAndOpensTheLastLibrary)
{
    TempDir gone;
    // Never created, so this path is certain to be missing.
    const QString goneFolder = gone.path() + u"/deleted"_s;
    writeFile(path(u"a.md"_s), "a");
    writeFile(data.file(u"data/notes.json"_s), "[{\"id\": 1}]");

    struct Case {
        const char *name;
        QVariant lastFolder;
        bool opensFolder;
    };
    const QList<Case> cases = {
        {"a folder", library.path(), true},
        {"a file", path(u"a.md"_s), false},
        {"nothing", QVariant(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        defaults->set(u"lastFolder"_s, c.lastFolder);
        // Set again for each case because opening a folder rewrites the list: after "a folder" one
        // entry is left, and "a file" would otherwise not start from the two it expects to find
        // untouched.
        defaults->set(u"recentFolders"_s, QStringList{goneFolder, library.path()});
        makeStore(true);
        settle();
        EXPECT_EQ(store->library().isFolder(), c.opensFolder);
        // With no folder opened the list is empty although builtInHasNotes is true, so that answer
        // does not depend on the notes the store currently holds.
        EXPECT_EQ(store->notes().size(), c.opensFolder ? 1 : 0);
        EXPECT_TRUE(store->builtInHasNotes());
        // A recent folder that is gone is left out, and forgotten only when
        // opening a folder writes the list again.
        EXPECT_EQ(store->recentFolders(), QStringList{library.path()});
        EXPECT_EQ(store->menu().recentFolders(), QStringList{library.path()});
        EXPECT_EQ(defaults->stringList(u"recentFolders"_s)->size(), c.opensFolder ? 1 : 2);
    }

    // The last case left lastFolder unset, so only the file's content differs from that round: an
    // empty array instead of one entry.
    writeFile(data.file(u"data/notes.json"_s), "[]");
    makeStore(true);
    EXPECT_FALSE(store->builtInHasNotes());
}

/*
 * Checks a NoteStore opened over a synced SQLite library against the rows in its database, for
 * naming, moving, trashing, locking, saving and merging. Tests act through the store or through a
 * second LocalStore on the same writer, then compare the store's notes with rows read straight
 * from the database. Changes made by the second writer reach the store later, so a test calls
 * follow() before it looks for them; edits made in the store stay dirty until a save. Refused
 * writes are staged with SQLite triggers. The last test mixes all this at random from printed
 * seeds.
 */
#include "NoteStoreFixture.h"

#include "Database/LocalStore.h"
#include "Database/LocalStoreRecords.h"
#include "Database/SyncedLibrary.h"
#include "Store/SyncedLibraryState.h"

#include "support/RecordingUi.h"

#include <QElapsedTimer>

#include <cstdio>
#include <random>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// Favourite keys ("note:" and the id) and pending-delete names ("Note:" and the id) are compared
// as text, so the braces and the letter case must match exactly.
QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// A store over the synced library in "Synced.sqlite" of a temporary data
// folder, and a second writer on the same database standing in for sync.
class SyncedStoreTest : public NoteStoreFixture {
protected:
    std::shared_ptr<LocalStore> database;
    std::shared_ptr<LocalStore> elsewhere;
    RecordingUi ui;

    QString databasePath() const { return data.file(u"Synced.sqlite"_s); }

    // The second store is built on the first one's writer instead of opening the file again, so a
    // temporary trigger made through one also binds the other.
    void SetUp() override
    {
        NoteStoreFixture::SetUp();
        database = LocalStore::open(databasePath());
        elsewhere = std::make_shared<LocalStore>(database->writer());
    }

    // Unsaved edits are written while the database is still open, and the store goes before the
    // base fixture is taken down. Tests that have already reset the store pass through here as
    // well.
    void TearDown() override
    {
        if (store) store->saveNow();
        store.reset();
        NoteStoreFixture::TearDown();
    }

    // Makes a new store each time, so a test that did store.reset() can call it again to see what
    // a fresh start reads from the database.
    NoteStore &openSynced()
    {
        makeStore();
        store->openSynced(database);
        return *store;
    }

    // Until the observation has delivered and applied what the database holds.
    void follow()
    {
        // The signatures are read once, before the wait. A write made after this line is not
        // waited for, so call follow() after the last change it should cover.
        const auto rows = database->read([](DatabaseConnection &db) { return SyncedLibrary::allSignatures(db); });
        // On a timeout the assertion marks the test as failed but returns from this helper alone;
        // the calling test goes on.
        ASSERT_TRUE(waitUntil(
            [&] {
                // While the store is loading, has a delivery pending or is saving, its applied
                // signatures may still change, so they aren't compared yet.
                const auto &state = store->synced();
                if (!state || state->loading || state->pending || !state->saving.isEmpty()) return false;
                QSet<QUuid> present;
                for (const auto &row : rows) {
                    present.insert(row.id);
                    // A dirty note is let through with an old signature: it holds on to its own
                    // text until its save, and waiting for it here would run into the timeout.
                    if (!store->dirty().contains(row.id) && state->applied.value(row.id) != row) return false;
                }
                // The other direction: a row deleted from the database must also have left the
                // applied signatures. Without this pass a deletion still on its way would count as
                // done.
                for (auto it = state->applied.cbegin(); it != state->applied.cend(); ++it)
                    if (!present.contains(it.key()) && !store->dirty().contains(it.key())) return false;
                return true;
            },
            10000));
    }

    // The path must match in full, letter case included. Most callers dereference the result at
    // once, so the note has to be there.
    std::optional<Note> noteAt(const QString &relPath) const
    {
        for (const Note &note : store->notes())
            if (note.filePath() == SyncedLibrary::fileURL(relPath)) return note;
        return std::nullopt;
    }

    // Sorted, so that comparisons don't depend on the order in which the store lists its notes.
    QStringList paths() const
    {
        QStringList out;
        for (const Note &note : store->notes()) out.append(SyncedLibrary::relPath(*note.filePath()));
        out.sort();
        return out;
    }

    // A missing row comes back as an empty StoredNote, so a comparison with an expected body or
    // path fails instead of crashing. To test that a row is gone, ask database->note() itself.
    StoredNote row(const QUuid &id) const { return database->note(id).value_or(StoredNote{}); }

    QStringList versionBodies(const QUuid &id) const
    {
        QStringList bodies;
        for (const NoteVersion &version :
             database->read([&](DatabaseConnection &db) { return LocalStore::versions(db, id); }))
            bodies.append(version.body);
        return bodies;
    }

    // The pattern is SQL LIKE, with % for any run of characters. The -1 for a query without a
    // value can't be mistaken for a count.
    qint64 countRowsLike(const QString &pattern) const
    {
        return database->read([&](DatabaseConnection &db) {
            return db.fetchValue<qint64>(u"SELECT COUNT(*) FROM note WHERE relPath LIKE ?"_s, pattern).value_or(-1);
        });
    }

    // Saves under way finish before the store goes, as a quit waits for them.
    void finishSaves()
    {
        if (store && store->synced()) store->finishSyncedSaves(true);
    }

    // Makes the database refuse some writes until the test ends.
    void refuse(const QString &trigger)
    {
        // A TEMP trigger lives in the connection that made it and isn't stored in the file.
        // RAISE(ABORT) undoes the refused statement and reports an error to whoever ran it.
        database->write([&](DatabaseConnection &db) { db.execute(trigger); });
    }
};

TEST_F(SyncedStoreTest, SamplesOpenWithTheirFoldersAndPin)
{
    SyncedLibrary::seedSampleLibrary(*database, 3);
    openSynced();
    EXPECT_TRUE(store->library().isSynced());
    EXPECT_TRUE(store->library().hasFolders());
    EXPECT_FALSE(store->library().isFolder());
    // The library has a root path to build note paths from, yet no folder URL, since its folders
    // are names in the database and not directories.
    EXPECT_EQ(store->library().rootURL(), std::optional(u"/WenkCloud"_s));
    EXPECT_EQ(store->library().folderURL(), std::nullopt);
    EXPECT_EQ(defaults->stringValue(u"lastLibrary"_s), std::optional(u"synced"_s));
    EXPECT_EQ(paths(), (QStringList{u"Groceries.md"_s, u"Pasta al limone.md"_s,
                                    u"Welcome to the synced library.md"_s, u"Work/Garden lantern 1.md"_s,
                                    u"Work/Projects/River timber 2 (conflict, Laptop 15 Nov 19-40).md"_s,
                                    u"Work/Projects/River timber 2.md"_s}));
    // "Work/Projects" brings in its parent as well: every level of a path counts as a folder.
    EXPECT_EQ(store->folders(), (QSet<QString>{u"Work"_s, u"Work/Projects"_s}));
    EXPECT_EQ(std::count_if(store->notes().cbegin(), store->notes().cend(), [](const Note &n) { return n.pinned; }),
              1);
    EXPECT_TRUE(noteAt(u"Work/Projects/River timber 2 (conflict, Laptop 15 Nov 19-40).md"_s)->isConflictCopy());
    const Note welcome = *noteAt(u"Welcome to the synced library.md"_s);
    // A note's key holds its id and not its path, so renaming or moving the note leaves its
    // favourite intact. Folder keys hold the path and have to be rewritten on a rename.
    EXPECT_EQ(NoteStore::favoriteKey(welcome), u"note:"_s + idText(welcome.id));
    // Opening it again changes nothing.
    const int version = store->notesVersion();
    store->openSynced(database);
    EXPECT_EQ(store->notesVersion(), version);
}

TEST_F(SyncedStoreTest, NoDatabaseIsShownAndTheLibraryStays)
{
    makeStore();
    // A library is loaded first, so that there is one to stay when opening the synced one fails.
    store->loadBuiltIn();
    store->openSynced(nullptr);
    EXPECT_EQ(ui.errors, QStringList{u"The synced library couldn\u2019t be opened."_s});
    EXPECT_FALSE(store->library().isSynced());
}

TEST_F(SyncedStoreTest, TypingSavesLaterKeepingTheOldBodyAsAVersion)
{
    SyncedLibrary::seedSampleLibrary(*database, 3);
    openSynced();
    const Note welcome = *noteAt(u"Welcome to the synced library.md"_s);
    const QString before = row(welcome.id).body;
    QElapsedTimer typed;
    store->updateTextWhileTyping(welcome.id, before + u"A new line.\n"_s);
    // Started after the edit, the clock can only show less than the real delay. A reading of 1400
    // ms or more therefore proves that the save waited at least that long.
    typed.start();
    EXPECT_TRUE(store->dirty().contains(welcome.id));
    ASSERT_TRUE(waitUntil(
        [&] { return row(welcome.id).body.endsWith(u"A new line.\n"_s) && store->synced()->saving.isEmpty(); }, 5000));
    EXPECT_GE(typed.elapsed(), 1400);
    EXPECT_TRUE(versionBodies(welcome.id).contains(before));
    EXPECT_TRUE(store->dirty().isEmpty());
    EXPECT_FALSE(store->synced()->base.contains(welcome.id));
}

TEST_F(SyncedStoreTest, NewNotesAreNamedAfterTheirTitleAtSave)
{
    openSynced();
    // Lower case on purpose: names are compared without regard to case, so this row takes
    // "Untitled.md" too. The store must have followed it before the first create(), or that name
    // would look free.
    database->createNote(u"x"_s, u"untitled.md"_s, QUuid::createUuid(), QDateTime::currentDateTime());
    follow();
    const Note first = store->create(QString());
    const Note second = store->create(QString());
    EXPECT_EQ(SyncedLibrary::relPath(*first.filePath()), u"Untitled 2.md"_s); // untitled.md counts as taken
    EXPECT_EQ(SyncedLibrary::relPath(*second.filePath()), u"Untitled 3.md"_s);
    // Both notes get the same title before one save. The first becomes "Plan.md" and the second,
    // finding that taken, "Plan 2.md"; row and store must agree on it.
    store->updateText(first.id, u"# Plan\n"_s, true);
    store->updateText(second.id, u"# Plan\n"_s, true);
    store->saveNow();
    EXPECT_EQ(row(first.id).relPath, u"Plan.md"_s);
    EXPECT_EQ(row(second.id).relPath, u"Plan 2.md"_s);
    EXPECT_EQ(store->note(second.id)->filePath(), SyncedLibrary::fileURL(u"Plan 2.md"_s));
    // A title still "Untitled" keeps the name; a named note keeps its name.
    const Note named = store->createNamed(u"Ideas: a/b"_s);
    EXPECT_EQ(SyncedLibrary::relPath(*named.filePath()), u"Ideas- a-b.md"_s);
    store->updateText(named.id, u"# Other\n"_s, true);
    store->saveNow();
    EXPECT_EQ(row(named.id).relPath, u"Ideas- a-b.md"_s);
}

TEST_F(SyncedStoreTest, FolderRenameMovesTrashedNotesAndItsFavourite)
{
    SyncedLibrary::seedSampleLibrary(*database, 3);
    openSynced();
    const Note garden = *noteAt(u"Work/Garden lantern 1.md"_s);
    // Trashed first: a trashed note keeps its folder path, so the rename has to carry it along, or
    // it would later be restored into a folder that is gone.
    store->trash(garden.id);
    EXPECT_TRUE(store->note(garden.id)->trashed);
    store->setFavorite(u"folder:/WenkCloud/Work"_s, true);
    store->setFavorite(u"folder:/WenkCloud/Work/Projects"_s, true);
    EXPECT_EQ(store->renameFolder(u"Work"_s, u"Jobs"_s), std::optional(u"Jobs"_s));
    EXPECT_EQ(row(garden.id).relPath, u"Jobs/Garden lantern 1.md"_s);
    EXPECT_EQ(store->note(garden.id)->folderPath, u"Jobs"_s);
    EXPECT_EQ(store->folders(), (QSet<QString>{u"Jobs"_s, u"Jobs/Projects"_s}));
    EXPECT_TRUE(store->favorites().contains(u"folder:/WenkCloud/Jobs"_s));
    EXPECT_TRUE(store->favorites().contains(u"folder:/WenkCloud/Work/Projects"_s)); // subfolders' stay
    // Letter case only: the folder itself is taken. A note's works.
    EXPECT_EQ(store->renameFolder(u"Jobs"_s, u"jobs"_s), std::nullopt);
    EXPECT_EQ(ui.beeps, 1);
    const Note river = *noteAt(u"Jobs/Projects/River timber 2.md"_s);
    store->renameFile(river.id, u"river TIMBER 2"_s);
    EXPECT_EQ(row(river.id).relPath, u"Jobs/Projects/river TIMBER 2.md"_s);
    EXPECT_EQ(ui.beeps, 1);
    // A name with "/" and a taken name.
    store->renameFile(river.id, u"a/b"_s);
    EXPECT_EQ(row(river.id).relPath, u"Jobs/Projects/a-b.md"_s);
    // The wanted name belongs to the sample conflict copy in the same folder. The rename is
    // refused with a second beep and the row keeps "a-b.md".
    store->renameFile(river.id, u"River timber 2 (conflict, Laptop 15 Nov 19-40)"_s);
    EXPECT_EQ(ui.beeps, 2);
    EXPECT_EQ(row(river.id).relPath, u"Jobs/Projects/a-b.md"_s);
}

TEST_F(SyncedStoreTest, FavouritesTrashAndDeletion)
{
    SyncedLibrary::seedSampleLibrary(*database, 3);
    openSynced();
    const Note groceries = *noteAt(u"Groceries.md"_s);
    const QString key = u"note:"_s + idText(groceries.id);
    store->setFavorite(key, true);
    EXPECT_TRUE(database->meta(groceries.id)->favorite);
    EXPECT_TRUE(store->favorites().contains(key));
    // Trashing also takes the favourite away, in the store's list and in the note's metadata
    // alike.
    store->trash(groceries.id);
    EXPECT_TRUE(row(groceries.id).isTrashed);
    EXPECT_FALSE(store->favorites().contains(key));
    EXPECT_FALSE(database->meta(groceries.id)->favorite);
    store->restore(groceries.id);
    EXPECT_FALSE(row(groceries.id).isTrashed);
    store->deletePermanently(groceries.id);
    EXPECT_FALSE(database->note(groceries.id));
    EXPECT_FALSE(store->note(groceries.id));
    // Deleting for good removes the row but leaves a pending delete under the note's id, so the
    // deletion is still on record after the note is gone.
    EXPECT_TRUE(database->read([&](DatabaseConnection &db) {
        return LocalStore::fetchPendingDelete(db, u"Note:"_s + idText(groceries.id), QString()).has_value();
    }));
}

TEST_F(SyncedStoreTest, ReopenedFromDiskTheLibraryIsTheSame)
{
    SyncedLibrary::seedSampleLibrary(*database, 3);
    openSynced();
    const Note plan = store->create(QString(), u"Work"_s);
    store->updateText(plan.id, u"# Plan\n\nsteps\n"_s, true);
    const Note river = *noteAt(u"Work/Projects/River timber 2.md"_s);
    store->setFavorite(u"note:"_s + idText(river.id), true);
    store->createFolder(u"Empty"_s, u"Work"_s);
    // Everything compared below must be in the database by now, because the store is about to be
    // dropped.
    store->saveNow();
    // What is compared for each note. Keyed by id below, so a different order of notes after
    // reopening doesn't matter.
    struct Seen {
        QString path, text;
        bool pinned, trashed;
        bool operator==(const Seen &) const = default;
    };
    const auto seen = [&] {
        QHash<QUuid, Seen> all;
        for (const Note &note : store->notes())
            all.insert(note.id, {*note.filePath(), *store->currentText(note), note.pinned, note.trashed});
        return all;
    };
    const auto before = seen();
    const auto folders = store->folders();
    const auto favorites = store->favorites();
    store.reset();
    // This store was built on the same writer, so it is let go as well before the file is opened
    // afresh. It stays null for the rest of the test.
    elsewhere.reset();
    database.reset();
    database = LocalStore::open(databasePath());
    openSynced();
    EXPECT_EQ(seen(), before);
    EXPECT_EQ(store->folders(), folders);
    // No note lies in this folder, so its path can't be worked out from notes: it has to have been
    // stored by itself.
    EXPECT_TRUE(folders.contains(u"Work/Empty"_s));
    // A folder path made whole, under exactly its names, is only a name: nothing on disk.
    EXPECT_TRUE(store->makeFolderPath(u"Lists/Groceries"_s));
    EXPECT_TRUE(store->folders().contains(u"Lists"_s) && store->folders().contains(u"Lists/Groceries"_s));
    EXPECT_FALSE(QFile::exists(u"/WenkCloud"_s));
    EXPECT_EQ(store->favorites(), favorites);
}

TEST_F(SyncedStoreTest, ChangesElsewhereReachTheNotes)
{
    SyncedLibrary::seedSampleLibrary(*database, 3);
    openSynced();
    const Note groceries = *noteAt(u"Groceries.md"_s);
    elsewhere->setRelPath(groceries.id, u"Work/Groceries.md"_s, QDateTime::currentDateTime());
    follow();
    EXPECT_EQ(store->note(groceries.id)->folderPath, u"Work"_s);
    EXPECT_EQ(store->currentText(*store->note(groceries.id)), row(groceries.id).body);

    elsewhere->saveBody(groceries.id, u"# Groceries\n\n- [ ] tea\n"_s, QDateTime::currentDateTime(), 300);
    const QUuid fresh = QUuid::createUuid();
    // The folder "Personal" exists through this one note. It must appear with the note and
    // disappear again once the note is removed.
    elsewhere->createNote(u"# From elsewhere\n"_s, u"Personal/From elsewhere.md"_s, fresh, QDateTime::currentDateTime());
    elsewhere->setFavorite(fresh, true, QDateTime::currentDateTime());
    follow();
    EXPECT_EQ(store->note(groceries.id)->tasks().size(), 1);
    EXPECT_EQ(store->note(fresh)->title(), u"From elsewhere"_s);
    EXPECT_TRUE(store->folders().contains(u"Personal"_s));
    EXPECT_EQ(store->favorites().constLast(), u"note:"_s + idText(fresh));

    elsewhere->write([&](DatabaseConnection &db) { LocalStore::removeNote(db, fresh, false); });
    follow();
    EXPECT_FALSE(store->note(fresh));
    EXPECT_FALSE(store->folders().contains(u"Personal"_s));
}

// A row moved elsewhere moves its note here from the row's metadata alone.
// The row's body is changed behind its signature: a read would bring it.
TEST_F(SyncedStoreTest, AMoveElsewhereReadsNoText)
{
    SyncedLibrary::seedSampleLibrary(*database, 3);
    openSynced();
    const Note groceries = *noteAt(u"Groceries.md"_s);
    const auto text = store->currentText(groceries);
    ASSERT_TRUE(text);
    database->write([&](DatabaseConnection &db) {
        // Plain SQL goes around LocalStore, so the row's signature stays as it was and nothing
        // tells the store that the body changed.
        db.execute(u"UPDATE note SET body = 'read again' WHERE id = ?"_s, LocalStoreValue::uuidText(groceries.id));
    });
    elsewhere->setRelPath(groceries.id, u"Work/Groceries.md"_s, QDateTime::currentDateTime());
    follow();
    const auto moved = store->note(groceries.id);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->folderPath, u"Work"_s);
    EXPECT_EQ(moved->filePath(), SyncedLibrary::fileURL(u"Work/Groceries.md"_s));
    // Had the move made the store fetch the row's text, "read again" would show up here.
    EXPECT_EQ(store->currentText(*moved), text);
}

TEST_F(SyncedStoreTest, EditsMeetChangesMadeElsewhere)
{
    openSynced();
    // Three ways to meet a change: edits on different lines, edits on the same line, and a row
    // deleted under an unsaved edit.
    const Note merged = *store->createSyncedNote(u"one\ntwo\nthree\n"_s, {}, u"Merged"_s, false);
    const Note clash = *store->createSyncedNote(u"one\ntwo\n"_s, {}, u"Clash"_s, false);
    const Note gone = *store->createSyncedNote(u"kept\n"_s, {}, u"Gone"_s, false);
    store->updateText(merged.id, u"ONE\ntwo\nthree\n"_s, true);
    store->updateText(clash.id, u"mine\ntwo\n"_s, true);
    store->updateText(gone.id, u"kept and edited\n"_s, true);
    const QDateTime now = QDateTime::currentDateTime();
    elsewhere->saveBody(merged.id, u"one\ntwo\nTHREE\n"_s, now, 300);
    elsewhere->saveBody(clash.id, u"theirs\ntwo\n"_s, now, 300);
    elsewhere->write([&](DatabaseConnection &db) { LocalStore::removeNote(db, gone.id, false); });
    // Takes the path the deleted note had, so the edited note can't simply return to "Gone.md"
    // when it is saved.
    elsewhere->createNote(u"taken\n"_s, u"Gone.md"_s, QUuid::createUuid(), now);
    follow();
    // Dirty notes keep this device's text until their save.
    EXPECT_EQ(store->currentText(*store->note(clash.id)), u"mine\ntwo\n"_s);
    EXPECT_TRUE(store->note(gone.id));

    store->saveNow();
    // Against the common text "one, two, three", this side changed the first line and the other
    // side the third, so both changes fit into one text.
    EXPECT_EQ(row(merged.id).body, u"ONE\ntwo\nTHREE\n"_s);
    EXPECT_EQ(store->currentText(*store->note(merged.id)), u"ONE\ntwo\nTHREE\n"_s);
    // Both sides changed the first line. This device's text stays in the row, and the other one is
    // kept twice: as a version and as a conflict copy.
    EXPECT_EQ(row(clash.id).body, u"mine\ntwo\n"_s);
    EXPECT_TRUE(versionBodies(clash.id).contains(u"theirs\ntwo\n"_s));
    const auto copy = std::find_if(store->notes().cbegin(), store->notes().cend(), [](const Note &note) {
        return note.isConflictCopy() && note.fileName()->startsWith(u"Clash (conflict, elsewhere "_s);
    });
    ASSERT_NE(copy, store->notes().cend());
    EXPECT_EQ(store->currentText(*copy), u"theirs\ntwo\n"_s);
    // An edit outweighs a deletion elsewhere: the note is written back under its old id, with a
    // number added because "Gone.md" is taken.
    EXPECT_EQ(row(gone.id).body, u"kept and edited\n"_s);
    EXPECT_EQ(row(gone.id).relPath, u"Gone 2.md"_s);
    follow();
    // Merged, Clash, Gone, the note that took "Gone.md", and the conflict copy of Clash.
    EXPECT_EQ(store->notes().size(), 5);
}

TEST_F(SyncedStoreTest, FailedWritesChangeNothing)
{
    SyncedLibrary::seedSampleLibrary(*database, 3);
    openSynced();
    store->setFavorite(u"folder:/WenkCloud/Work"_s, true);
    // The second note row to move is refused: the first may not move either.
    refuse(u"CREATE TEMP TRIGGER refuseMove BEFORE UPDATE OF relPath ON note "
           u"WHEN NEW.relPath LIKE 'Jobs/Projects/%' BEGIN SELECT RAISE(ABORT, 'disk full'); END"_s);
    EXPECT_EQ(store->renameFolder(u"Work"_s, u"Jobs"_s), std::nullopt);
    EXPECT_EQ(ui.errors.size(), 1);
    EXPECT_EQ(countRowsLike(u"Work/%"_s), 3);
    EXPECT_EQ(store->folders(), (QSet<QString>{u"Work"_s, u"Work/Projects"_s}));
    EXPECT_TRUE(store->favorites().contains(u"folder:/WenkCloud/Work"_s));
    EXPECT_TRUE(noteAt(u"Work/Garden lantern 1.md"_s));

    const Note groceries = *noteAt(u"Groceries.md"_s);
    const QString key = u"note:"_s + idText(groceries.id);
    store->setFavorite(key, true);
    refuse(u"CREATE TEMP TRIGGER refuseTrash BEFORE UPDATE OF isTrashed ON note "
           u"BEGIN SELECT RAISE(ABORT, 'disk full'); END"_s);
    store->trash(groceries.id);
    EXPECT_FALSE(store->note(groceries.id)->trashed);
    // Trashing would also clear the favourite, so a refused trash has to leave the flag in the
    // store and in the metadata.
    EXPECT_TRUE(store->favorites().contains(key));
    EXPECT_TRUE(database->meta(groceries.id)->favorite);

    // Deleting for good is one write: a refused removal keeps every note.
    database->write([](DatabaseConnection &db) { db.execute(u"DROP TRIGGER refuseTrash"_s); });
    const Note pasta = *noteAt(u"Pasta al limone.md"_s);
    store->trash(groceries.id);
    store->trash(pasta.id);
    // Groceries may be deleted and Pasta may not. If the two were deleted in separate writes,
    // Groceries would be gone afterwards.
    refuse(u"CREATE TEMP TRIGGER refuseDelete BEFORE DELETE ON note "
           u"WHEN OLD.relPath LIKE 'Pasta%' BEGIN SELECT RAISE(ABORT, 'disk full'); END"_s);
    const qsizetype held = store->notes().size();
    store->emptyTrash();
    EXPECT_EQ(store->notes().size(), held);
    EXPECT_TRUE(database->note(groceries.id));
    // One error each for the folder rename, the trashing and the emptied trash.
    EXPECT_EQ(ui.errors.size(), 3);
}

TEST_F(SyncedStoreTest, LockingANoteKeepsNoPlainText)
{
    openSynced();
    const Note made = *store->createSyncedNote(u"# Plan\n\nthe zebra passphrase\n"_s, {}, u"Plan"_s, false);
    store->updateText(made.id, u"# Plan\n\nthe zebra passphrase, edited\n"_s, true);
    store->saveNow();
    // The second save has left a version with readable text. Without one, the checks after locking
    // would have nothing to find and would pass for no reason.
    ASSERT_FALSE(versionBodies(made.id).isEmpty());
    store->updateText(made.id, u"\U0001F512 Plan\n\nwenk-locked:v1:QUJDRA==\n"_s, true);
    store->saveNow();
    EXPECT_TRUE(row(made.id).isLocked);
    for (const QString &body : versionBodies(made.id)) EXPECT_FALSE(body.contains(u"zebra"_s));
    // SQLite can leave deleted text in free pages of the file or in the write-ahead log, where no
    // query shows it, so the raw bytes of both are searched.
    for (const QString &file : QStringList{databasePath(), databasePath() + u"-wal"_s}) {
        if (!QFile::exists(file)) continue;
        EXPECT_FALSE(readFile(file).contains("zebra")) << file.toStdString();
    }
}

// Store edits, creations, moves, renames and saves beside another writer's
// edits, moves and deletions, with refused writes and the store dropped
// unsaved and opened again: a text the other writer put in a row is never
// lost, and in the end every note holds its row's text.
TEST_F(SyncedStoreTest, RandomEditsOnBothSidesLoseNothing)
{
    const int total = rounds(40);
    for (int round = 0; round < total; ++round) {
        const unsigned seed = 4700 + unsigned(round);
        // Printed and flushed before the round starts, so the seed is known even if the round
        // crashes.
        std::printf("[ seed ] SyncedStoreTest %u\n", seed);
        std::fflush(stdout);
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        // Gives a number from 0 to n - 1, and 0 when n is 0 or less, so there is no division by
        // zero.
        const auto pick = [&](int n) { return int(random() % unsigned(std::max(n, 1))); };
        database->write([](DatabaseConnection &db) {
            db.execute(u"DELETE FROM note"_s);
            db.execute(u"DELETE FROM noteMeta"_s);
        });
        SyncedLibrary::seedSampleLibrary(*database, 6);
        openSynced();
        // Per row, the text the other writer last put there and not yet checked.
        QHash<QUuid, QString> theirs;
        bool refusing = false;
        // Tells whether the write went through. A refused text never reached the row, so it must
        // not be expected there later.
        const auto other = [](const std::function<void()> &write) {
            try {
                write();
                return true;
            } catch (const DatabaseError &) {
                return false;
            }
        };
        // A text counts as kept if it is the row's body, one of its versions or another note's
        // body (a conflict copy), or if each of its lines is in the row's body, as after a merge.
        // Rows deleted since are passed over.
        const auto check = [&] {
            for (auto it = theirs.cbegin(); it != theirs.cend(); ++it) {
                const auto row = database->note(it.key());
                if (!row) continue;
                const QString &text = it.value();
                bool kept = row->body == text || versionBodies(it.key()).contains(text);
                if (!kept) {
                    const QStringList lines = text.split(u'\n');
                    kept = std::all_of(lines.cbegin(), lines.cend(),
                                       [&](const QString &line) { return row->body.contains(line); });
                }
                for (const StoredNote &other : database->allNotes()) kept = kept || other.body == text;
                EXPECT_TRUE(kept) << text.toStdString() << " lost; row holds " << row->body.toStdString();
            }
            theirs.clear();
        };
        for (int step = 0; step < 60; ++step) {
            const QList<Note> notes = store->notes();
            // With no notes left, this is a Note with a null id, which the cases that need a
            // target test for.
            const Note target = notes.isEmpty() ? Note() : notes[pick(int(notes.size()))];
            const QString word = u"w%1"_s.arg(step);
            switch (pick(12)) {
            case 0: case 1: case 2: { // typing here
                if (target.id.isNull()) break;
                const auto text = store->currentText(target);
                if (!text) break;
                QStringList lines = text->split(u'\n');
                // split() gives at least one line, even for an empty text, so there is always one
                // to pick.
                lines[pick(int(lines.size()))] += u' ' + word;
                store->updateTextWhileTyping(target.id, lines.join(u'\n'));
                break;
            }
            case 3:
                store->create(u"# Note "_s + word + u'\n', pick(2) ? u"Work"_s : QString());
                break;
            case 4:
                if (!target.id.isNull()) store->moveNote(target.id, pick(2) ? u"Personal"_s : QString());
                break;
            case 5:
                if (!target.id.isNull()) store->renameFile(target.id, u"Named "_s + word);
                break;
            case 6:
                store->saveNow();
                // Checked right after a save, since that is when the two sides' texts meet and one
                // could overwrite the other.
                check();
                break;
            case 7: { // the other writer edits a line, or the whole text
                if (target.id.isNull()) break;
                const auto row = database->note(target.id);
                // The store may still list a note whose row the other writer has already removed.
                if (!row) break;
                QStringList lines = row->body.split(u'\n');
                lines[pick(int(lines.size()))] = u"theirs "_s + word;
                const QString text = lines.join(u'\n');
                // Refused writes refuse the other writer too.
                if (other([&] { elsewhere->saveBody(target.id, text, QDateTime::currentDateTime(), 300); }))
                    theirs.insert(target.id, text);
                break;
            }
            case 8:
                if (!target.id.isNull())
                    other([&] {
                        elsewhere->setRelPath(target.id, u"Elsewhere/"_s + word + u".md"_s, QDateTime::currentDateTime());
                    });
                break;
            case 9:
                if (!target.id.isNull()) {
                    if (other([&] {
                            elsewhere->write([&](DatabaseConnection &db) { LocalStore::removeNote(db, target.id, false); });
                        }))
                        theirs.remove(target.id);
                }
                break;
            case 10: // writes refused for a while
                refusing = !refusing;
                // Only updates of body are refused; new notes, moves and deletions still go
                // through. A second pass through this case drops the trigger again.
                database->write([&](DatabaseConnection &db) {
                    db.execute(refusing ? u"CREATE TEMP TRIGGER refuseAll BEFORE UPDATE OF body ON note "
                                          u"BEGIN SELECT RAISE(ABORT, 'disk full'); END"_s
                                        : u"DROP TRIGGER refuseAll"_s);
                });
                break;
            case 11:
                // One step in 48 on average (1/12 times 1/4), so about once in a round of 60
                // steps.
                if (pick(4) == 0) {
                    // Dropped without saving: edits not yet saved are gone, no more.
                    finishSaves();
                    // The expected texts in theirs are kept across the restart: dropping the store
                    // may cost its own unsaved edits, but not what the other writer saved.
                    store.reset();
                    openSynced();
                } else {
                    spin(pick(40));
                }
                break;
            }
            spin(0);
        }
        // The trigger must go before the last save, which would otherwise be refused, and before
        // the next round, which may create one of the same name.
        if (refusing)
            database->write([](DatabaseConnection &db) { db.execute(u"DROP TRIGGER refuseAll"_s); });
        store->saveNow();
        check();
        follow();
        QSet<QUuid> rows;
        for (const StoredNote &row : database->allNotes()) {
            rows.insert(row.id);
            const auto note = store->note(row.id);
            ASSERT_TRUE(note) << row.relPath.toStdString();
            EXPECT_EQ(store->currentText(*note), std::optional(row.body));
            EXPECT_EQ(note->filePath(), SyncedLibrary::fileURL(row.relPath));
        }
        // Each row was found to have its note, so equal counts mean that no note is left without a
        // row.
        EXPECT_EQ(store->notes().size(), rows.size());
        // The next round empties the tables first, which must not happen under a store still open
        // on them.
        store.reset();
    }
}

} // namespace

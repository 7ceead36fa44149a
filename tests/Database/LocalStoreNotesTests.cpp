#include "LocalStoreFixture.h"

#include "Platform/ContentHash.h"

#include <QDirIterator>

#include <sqlite3.h>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

using NotesTest = LocalStoreTest;

TEST_F(NotesTest, CreateNoteBuildsTheRow)
{
    const QUuid id = QUuid::createUuid();
    const StoredNote made = store->createNote(u"# Groceries\n- milk"_s, std::nullopt, id, at(100));
    EXPECT_EQ(row(id), made);
    EXPECT_EQ(made.relPath, u"Groceries.md"_s);
    EXPECT_EQ(made.title, u"Groceries"_s);
    EXPECT_EQ(made.preview, u"milk"_s);
    EXPECT_EQ(made.modifiedAt, at(100));
    EXPECT_EQ(made.contentHash, sha256Hex(u"# Groceries\n- milk"_s));
    EXPECT_TRUE(made.needsUpload);
    EXPECT_EQ(made.zone, QString());
    EXPECT_FALSE(made.isTrashed || made.isLocked || made.baseBody || made.systemFields || made.zonePath);

    const StoredNote named = store->createNote(u"text"_s, u"Work/Named.md"_s, QUuid::createUuid(), at(1), at(2));
    EXPECT_EQ(named.relPath, u"Work/Named.md"_s);
    EXPECT_EQ(named.title, u"Named"_s); // a text without a heading takes the file's name
    EXPECT_EQ(named.modifiedAt, at(2));

    // The lock symbol alone is not the locked form.
    EXPECT_FALSE(store->createNote(u"🔒 not sealed"_s, std::nullopt, QUuid::createUuid(), at(1)).isLocked);
    EXPECT_TRUE(store->createNote(u"🔒 S\nplavo-locked:v1:AA"_s, std::nullopt, QUuid::createUuid(), at(1)).isLocked);

    // An existing id fails and changes nothing.
    EXPECT_THROW(store->createNote(u"other"_s, std::nullopt, id, at(5)), DatabaseError);
    EXPECT_EQ(row(id), made);
}

TEST_F(NotesTest, SavedBodiesKeepVersionsWithinTheWindow)
{
    const QUuid id = addNote(u"A"_s, u"Note.md"_s);
    // The stored text changes nothing at all.
    store->saveBody(id, u"A"_s, at(50), 300, at(1000));
    EXPECT_EQ(row(id).modifiedAt, at(1000));
    store->write([&](DatabaseConnection &db) { db.execute(u"UPDATE note SET needsUpload = 0"_s); });
    store->saveBody(id, u"A"_s, at(50), 300, at(1000));
    EXPECT_FALSE(row(id).needsUpload);

    struct Step {
        QString text;
        double now;
        double window;
        QStringList versions; // newest first
    };
    const Step steps[] = {
        {u"# B"_s, 1000, 300, {u"A"_s}},               // the first change keeps what it replaces
        {u"# C"_s, 1010, 300, {u"A"_s}},               // 10 s later: in place
        {u"# D"_s, 1300, 300, {u"# C"_s, u"A"_s}},      // 300 s after the version: a new one
        {u"# E"_s, 1301, 0, {u"# D"_s, u"# C"_s, u"A"_s}}, // window 0 always keeps one
        {QString(), 1302, 0, {u"# E"_s, u"# D"_s, u"# C"_s, u"A"_s}},
        {u"# F"_s, 1303, 0, {u"# E"_s, u"# D"_s, u"# C"_s, u"A"_s}}, // an empty body is no version
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.text.toStdString());
        store->saveBody(id, step.text, at(step.now + 1), step.window, at(step.now));
        const StoredNote note = row(id);
        EXPECT_EQ(note.body, step.text);
        EXPECT_EQ(note.contentHash, sha256Hex(step.text));
        EXPECT_EQ(note.title, step.text.isEmpty() ? u"Note"_s : step.text.mid(2));
        EXPECT_EQ(note.modifiedAt, at(step.now + 1));
        EXPECT_TRUE(note.needsUpload);
        EXPECT_EQ(versionBodies(id), step.versions);
    }
    // A missing note is no error.
    store->saveBody(QUuid::createUuid(), u"x"_s, at(1), 0);
}

TEST_F(NotesTest, PruningKeepsTheNewestTwenty)
{
    const QUuid id = addNote(u"v0"_s);
    for (int i = 1; i <= 25; ++i) store->saveBody(id, u"v%1"_s.arg(i), at(2000 + i), 0, at(2000 + i));
    QStringList expected;
    for (int i = 24; i >= 5; --i) expected.append(u"v%1"_s.arg(i));
    EXPECT_EQ(versionBodies(id), expected);

    // Equal times: the later insert (larger id) stays.
    const QUuid tie = addNote(u"t0"_s);
    for (int i = 1; i <= 21; ++i) store->saveBody(tie, u"t%1"_s.arg(i), at(3000), 0, at(3000));
    const QStringList kept = versionBodies(tie);
    EXPECT_EQ(kept.size(), LocalStore::keptVersions);
    EXPECT_EQ(kept.first(), u"t20"_s);
    EXPECT_EQ(kept.last(), u"t1"_s); // t0, the first insert, went
}

// Whatever a note held before, a save leaves its newest twenty by time, and
// only its own: below, at and above the bound, and a save dated before all
// of them (a clock set back), whose version goes at once.
TEST_F(NotesTest, PruningLeavesTheNewestTwentyOfThatNoteAlone)
{
    struct Case {
        const char *name;
        int planted; // versions at 100, 101, ...
        double savedAt;
        QStringList kept; // newest first
    };
    const auto planted = [](int from, int to) {
        QStringList bodies;
        for (int i = to; i >= from; --i) bodies.append(u"p%1"_s.arg(i));
        return bodies;
    };
    const Case cases[] = {
        {"below the bound", 18, 200, QStringList{u"body"_s} + planted(0, 17)},
        {"reaching it", 19, 200, QStringList{u"body"_s} + planted(0, 18)},
        {"past it", 20, 200, QStringList{u"body"_s} + planted(1, 19)},
        {"dated before them all", 20, 50, planted(0, 19)},
        {"more than kept before", 23, 200, QStringList{u"body"_s} + planted(4, 22)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid id = addNote(u"body"_s);
        // A neighbour over the bound is no business of this note's save.
        const QUuid neighbour = addNote(u"other"_s);
        store->write([&](DatabaseConnection &db) {
            for (int i = 0; i < c.planted; ++i)
                for (const QUuid &note : {id, neighbour})
                    db.execute(u"INSERT INTO noteVersion (noteID, body, savedAt) VALUES (?, ?, ?)"_s,
                               LocalStoreValue::uuidText(note), u"p%1"_s.arg(i), 100.0 + i);
        });
        store->saveBody(id, u"changed"_s, at(c.savedAt), 0, at(c.savedAt));
        EXPECT_EQ(versionBodies(id), c.kept);
        EXPECT_EQ(versionBodies(neighbour), planted(0, c.planted - 1));
    }
}

TEST_F(NotesTest, RenamingAndTrashing)
{
    const QUuid id = addNote(u"no heading"_s, u"Old.md"_s);
    const StoredNote before = row(id);
    store->setRelPath(id, u"Old.md"_s, at(9));
    EXPECT_EQ(row(id), before);
    store->setRelPath(id, u"Work/New.md"_s, at(9));
    EXPECT_EQ(row(id).title, u"New"_s);
    EXPECT_EQ(row(id).modifiedAt, at(9));
    EXPECT_EQ(row(id).contentHash, before.contentHash);

    store->setTrashed(id, false, at(20));
    EXPECT_EQ(row(id).modifiedAt, at(9));
    store->setTrashed(id, true, at(21));
    EXPECT_TRUE(row(id).isTrashed);
    EXPECT_EQ(row(id).modifiedAt, at(21));
    store->setTrashed(QUuid::createUuid(), true, at(22)); // no row: nothing
}

TEST_F(NotesTest, RemovingQueuesServerDeletions)
{
    auto deletions = [&] {
        return store->read([](DatabaseConnection &db) { return LocalStoreRecord::fetchAll<PendingDelete>(db); });
    };
    // Never reached the server: the note's deletion is queued anyway, its
    // flags' deletion only with server metadata.
    const QUuid local = addNote(u"body"_s);
    store->setPinned(local, true, at(1));
    store->removeNote(local, at(50));
    const QString localName = u"Note:"_s + LocalStoreValue::uuidText(local);
    EXPECT_EQ(deletions(), (QList<PendingDelete>{{localName, std::nullopt, QString()}}));
    EXPECT_FALSE(store->note(local));
    EXPECT_FALSE(store->meta(local));
    EXPECT_EQ(versionBodies(local), QStringList{u"body"_s});

    // Synced, in a shared zone: both deletions with their metadata.
    const QUuid synced = addNote(u"shared"_s);
    store->setPinned(synced, true, at(1));
    store->write([&](DatabaseConnection &db) {
        db.execute(u"UPDATE note SET systemFields = x'01', zone = 'z|o' WHERE id = ?"_s, LocalStoreValue::uuidText(synced));
        db.execute(u"UPDATE noteMeta SET systemFields = x'02'"_s);
    });
    store->removeNote(synced, at(60));
    store->removeNote(synced, at(61)); // twice: still one deletion per record
    const QString id = LocalStoreValue::uuidText(synced);
    EXPECT_EQ(deletions(), (QList<PendingDelete>{{localName, std::nullopt, QString()},
                                                 {u"Note:"_s + id, QByteArray("\x01"), u"z|o"_s},
                                                 {u"NoteMeta:"_s + id, QByteArray("\x02"), QString()}}));

    // Flags without a note row still go; without queueing nothing is queued.
    const QUuid orphan = QUuid::createUuid();
    store->setFavorite(orphan, true, at(1));
    store->write([&](DatabaseConnection &db) { LocalStore::removeNote(db, orphan, false); });
    EXPECT_FALSE(store->meta(orphan));
    EXPECT_EQ(deletions().size(), 3);

    store->write([&](DatabaseConnection &db) { LocalStore::removePendingDelete(db, u"Note:"_s + id, u"z|o"_s); });
    EXPECT_FALSE(store->read([&](DatabaseConnection &db) { return LocalStore::fetchPendingDelete(db, u"Note:"_s + id, u"z|o"_s); }));
}

TEST_F(NotesTest, FlagRows)
{
    const QUuid id = QUuid::createUuid();
    store->setPinned(id, true, at(10));
    EXPECT_EQ(store->meta(id), (NoteMeta{id, true, false, at(10), at(0), std::nullopt, true}));
    store->write([](DatabaseConnection &db) { db.execute(u"UPDATE noteMeta SET needsUpload = 0"_s); });
    store->setFavorite(id, true, at(20));
    store->setPinned(id, false, at(30));
    EXPECT_EQ(store->meta(id), (NoteMeta{id, false, true, at(30), at(20), std::nullopt, true}));
    // The same value again still moves the time and marks the row.
    store->write([](DatabaseConnection &db) { db.execute(u"UPDATE noteMeta SET needsUpload = 0"_s); });
    store->setFavorite(id, true, at(40));
    EXPECT_EQ(store->meta(id)->favoriteModifiedAt, at(40));
    EXPECT_TRUE(store->meta(id)->needsUpload);
}

// Every file of the store's folder, as bytes.
QByteArray filesOf(const QString &folder)
{
    QByteArray all;
    QDirIterator it(folder, QDir::Files);
    while (it.hasNext()) all += readFile(it.next());
    return all;
}

TEST(LockingNotes, LeavesNoPlainTextInTheFiles)
{
    TempDir dir;
    const auto store = LocalStore::open(dir.file(u"Synced.sqlite"_s));
    // Other notes, so the full-text table has segments to merge.
    for (int i = 0; i < 30; ++i)
        store->createNote(u"# Filler %1\nordinary words"_s.arg(i), std::nullopt, QUuid::createUuid(), at(i));
    const QUuid id = QUuid::createUuid();
    store->createNote(u"# Diary\nzanzibarite first"_s, std::nullopt, id, at(1));
    store->saveBody(id, u"# Diary\nzanzibarite quokkafish"_s, at(2), 0, at(100));
    store->saveBody(id, u"# Diary\nzanzibarite quokkafish marmalunk"_s, at(3), 0, at(200));
    ASSERT_EQ(store->read([](DatabaseConnection &db) { return LocalStore::search(db, u"quokkafish"_s, 5); }).size(), 1);
    store->writer()->checkpoint();
    ASSERT_TRUE(filesOf(dir.path()).contains("quokkafish")); // or the test shows nothing

    const QString sealed = u"🔒 Diary\nwenk-locked:v1:c2VhbGVk"_s;
    store->saveBody(id, sealed, at(4), 300, at(300));
    EXPECT_TRUE(store->note(id)->isLocked);
    EXPECT_TRUE(store->read([&](DatabaseConnection &db) { return LocalStore::versions(db, id); }).isEmpty());
    const QByteArray files = filesOf(dir.path());
    for (const char *word : {"zanzibarite", "quokkafish", "marmalunk"}) EXPECT_FALSE(files.contains(word)) << word;
    EXPECT_TRUE(files.contains("Filler"));

    // A locked note's later bodies keep versions: they are sealed too.
    store->saveBody(id, sealed + u"more"_s, at(5), 0, at(400));
    EXPECT_EQ(store->read([&](DatabaseConnection &db) { return LocalStore::versions(db, id); }).size(), 1);
}

} // namespace

/*
 * Checks what the store answers after writes: counts, note lists, full-text search, observed
 * lists, transactions and saved sync state. The tests on the fixture class run against its
 * in-memory store, write through the one-call methods or through SQL in a write block, then
 * compare the answers of later reads. SQL sets up states such as an upload already done. Queries
 * that end in result() are waited for there, so a check sees a finished answer. The last two tests
 * open a database file in a temporary folder instead, one to read from a second thread, the other
 * to measure the log beside it.
 */
#include "LocalStoreFixture.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <sqlite3.h>

#include <thread>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// Adds a check of the search index to the in-memory store, for tests whose writes must leave index
// and rows in agreement.
class QueriesTest : public LocalStoreTest {
protected:
    // FTS5's own check of its index against the note rows.
    void expectIndexIntact()
    {
        store->write([](DatabaseConnection &db) {
            // This INSERT is an FTS5 command and adds no row. The rank of 1 asks for a comparison
            // with the content table as well, so an index that is sound in itself but out of step
            // with the notes still fails.
            EXPECT_NO_THROW(db.execute(u"INSERT INTO noteSearch (noteSearch, rank) VALUES ('integrity-check', 1)"_s));
        });
    }
};

// Keeps the order of the rows, so comparing the result checks the sorting as well as the
// selection.
QStringList titles(const QList<NoteListRow> &rows)
{
    QStringList list;
    for (const NoteListRow &row : rows) list.append(row.title);
    return list;
}

TEST_F(QueriesTest, Counts)
{
    EXPECT_EQ(store->pendingUploadCount(), 0);
    EXPECT_FALSE(store->hasServerState());
    const QUuid a = addNote(u"# A"_s);
    addNote(u"# Plan (conflict, Laptop 3 Feb 10-15)"_s);
    // The heading gives this note the title "Edited" and only its path carries the conflict mark,
    // so a count that looked at titles alone would miss it.
    const QUuid renamed = addNote(u"# Edited"_s, u"Plan (conflict, Laptop 4 Feb 10-15).md"_s);
    store->setPinned(a, true, at(1));
    store->setSetting(u"k"_s, u"v"_s, at(1));
    store->recordAttachment(u"assets/x.png"_s, "png");
    store->ensureSharedFolder(u"z|o"_s, u"Trip"_s);
    store->write([](DatabaseConnection &db) {
        // The same record name in two zones makes two deletions, and both must be counted.
        db.execute(u"INSERT INTO pendingDelete (recordName, zone) VALUES ('Note:X', ''), ('Note:X', 'z|o')"_s);
    });
    // Three notes, one flag row, one setting, one attachment, one shared folder and two deletions:
    // 9 in all.
    EXPECT_EQ(store->pendingUploadCount(), 3 + 1 + 1 + 1 + 1 + 2);
    EXPECT_EQ(store->conflictCount(), 2);
    store->setTrashed(renamed, true, at(2));
    EXPECT_EQ(store->conflictCount(), 1);

    // Server state counts only for notes and their flags.
    store->write([](DatabaseConnection &db) {
        db.execute(u"UPDATE note SET needsUpload = 0"_s);
        // Settings and attachments now hold server metadata while notes and flags hold none, which
        // is the case where hasServerState must still say no.
        db.execute(u"UPDATE setting SET systemFields = x'01'"_s);
        db.execute(u"UPDATE attachment SET systemFields = x'01'"_s);
    });
    // The three notes have dropped out, which leaves 6. Writing systemFields did not touch the
    // upload marks of the setting and the attachment.
    EXPECT_EQ(store->pendingUploadCount(), 1 + 1 + 1 + 1 + 2);
    EXPECT_FALSE(store->hasServerState());
    store->write([](DatabaseConnection &db) { db.execute(u"UPDATE noteMeta SET systemFields = x'01'"_s); });
    EXPECT_TRUE(store->hasServerState());
    EXPECT_EQ(store->noteCount(), 3);
    EXPECT_EQ(store->allNotes().size(), 3);
}

TEST_F(QueriesTest, NoteListNewestFirstWithFlags)
{
    const QUuid old = addNote(u"# Old"_s, {}, 10);
    const QUuid recent = addNote(u"# Recent"_s, u"Work/Recent.md"_s, 30);
    const QUuid trashed = addNote(u"# Trashed"_s, {}, 20);
    // Trashing sets the modification time, so the note's own time is passed again to keep it
    // between 10 and 30 in the full list below.
    store->setTrashed(trashed, true, at(20));
    // The flag has a time of its own: if this 1 reached the note, "Recent" would drop from first
    // place to last.
    store->setFavorite(recent, true, at(1));
    const auto list = store->noteList(false).result();
    EXPECT_EQ(titles(list), (QStringList{u"Recent"_s, u"Old"_s}));
    EXPECT_EQ(list[0].id, recent);
    EXPECT_EQ(list[0].folderPath(), u"Work"_s);
    EXPECT_TRUE(list[0].favorite);
    EXPECT_FALSE(list[0].pinned || list[1].favorite);
    EXPECT_EQ(titles(store->noteList(true).result()), (QStringList{u"Recent"_s, u"Trashed"_s, u"Old"_s}));
    EXPECT_EQ(store->noteAsync(old).result()->title, u"Old"_s);
    EXPECT_FALSE(store->noteAsync(QUuid::createUuid()).result());
    EXPECT_EQ(store->noteBody(old).result(), u"# Old"_s);
    EXPECT_FALSE(store->noteBody(QUuid::createUuid()).result());
    EXPECT_TRUE(store->versions(old).result().isEmpty());
}

TEST_F(QueriesTest, SearchFindsWordStartsAndNoSyntax)
{
    addNote(u"# Café au lait\nMorning routine"_s);
    addNote(u"# Garden\nplant the cafe chairs, OR \"quoted\" words; title:x"_s);
    addNote(u"# Morning pages\ngarden notes"_s);
    const QUuid trashed = addNote(u"# Morning in the trash\ncafe"_s);
    store->setTrashed(trashed, true, at(5));
    // Holds "Morning" and "secret" in its readable first line, so the cases "morn" and "secret"
    // would find it if locked notes were searchable.
    store->createNote(u"🔒 Morning secret\nwenk-locked:v1:QUFB"_s, std::nullopt, QUuid::createUuid(), at(1));

    struct Case {
        QString text;
        QStringList titles; // best first
    };
    const Case cases[] = {
        {u"cafe"_s, {u"Café au lait"_s, u"Garden"_s}}, // the title weighs more
        {u"Café"_s, {u"Café au lait"_s, u"Garden"_s}},
        {u"mor rout"_s, {u"Café au lait"_s}},             // both word starts
        {u"morn"_s, {u"Morning pages"_s, u"Café au lait"_s}},
        {u"OR \"x"_s, {u"Garden"_s}},                    // the words "or" and "x"
        {u"OR \"quoted"_s, {u"Garden"_s}},
        {u"\""_s, {}},
        {QString(), {}},
        {u"  ...  "_s, {}},
        {u"NEAR("_s, {}},
        {u"title:x"_s, {u"Garden"_s}},                    // a column filter would find nothing
        {u"secret"_s, {}},                                // locked notes never match
        {u"trash"_s, {}},                                 // nor trashed ones
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QList<NoteListRow> found;
        // Typed text that reached FTS5 as query syntax would raise an error for input such as a
        // lone quote or "NEAR(". Catching it here reports the case by name and lets the remaining
        // ones run.
        EXPECT_NO_THROW(found = store->search(c.text, 50).result());
        EXPECT_EQ(titles(found), c.titles);
    }
    // Two notes match "morning", so a single row shows that the limit is applied.
    EXPECT_EQ(store->search(u"morning"_s, 1).result().size(), 1);
}

TEST_F(QueriesTest, FullTextTableStaysInStep)
{
    // The fixed seed repeats the same sequence of actions on each run, so a failure can be
    // reproduced.
    QRandomGenerator random(46);
    QList<QUuid> ids;
    const QStringList words = {u"alpha"_s, u"beta"_s, u"gamma"_s, u"délta"_s, u"epsilon"_s};
    auto text = [&] {
        QString t = u"# "_s + words[random.bounded(words.size())];
        for (int i = 0; i < 8; ++i) t += u' ' + words[random.bounded(words.size())];
        return t;
    };
    for (int round = 0; round < rounds(300); ++round) {
        // With no notes left the only possible action is to add one; the null id chosen on the
        // next line is then not used.
        const int action = ids.isEmpty() ? 0 : random.bounded(5);
        const QUuid id = ids.isEmpty() ? QUuid() : ids[random.bounded(ids.size())];
        switch (action) {
        case 0: ids.append(addNote(text())); break;
        case 1: store->setPinned(id, random.bounded(2), at(round)); break;
        case 2: store->setTrashed(id, random.bounded(2), at(round)); break;
        case 3: store->saveBody(id, text(), at(round), 300, at(round)); break;
        case 4:
            store->removeNote(id);
            ids.removeOne(id);
            break;
        }
    }
    expectIndexIntact();
    // And what it finds is what the rows hold.
    qint64 expected = 0;
    // Counts the expected hits from the bodies without using the index. A plain substring test is
    // enough because no other word in the list contains "gamma".
    for (const StoredNote &note : store->allNotes())
        if (!note.isTrashed && note.body.contains(u"gamma"_s)) ++expected;
    // The limit is far above the number of notes the loop can make, so it cannot cut the count
    // short.
    EXPECT_EQ(store->search(u"gamma"_s, 100000).result().size(), expected);
}

TEST_F(QueriesTest, FlagWritesDoNotIndexTheBodyAgain)
{
    const QUuid id = addNote(u"# Big\n"_s + QString(20000, u'x'));
    // FTS5 keeps its index in blocks in this table. Indexing the long body again would add blocks
    // for the removed and the new entries, so an unchanged row count shows that the index was left
    // alone.
    const qint64 before = countRows(*store, u"SELECT COUNT(*) FROM noteSearch_data"_s);
    store->setTrashed(id, true, at(1));
    store->setTrashed(id, false, at(2));
    store->write([&](DatabaseConnection &db) {
        auto note = LocalStore::note(db, id);
        note->needsUpload = false;
        LocalStoreRecord::update(db, *note); // every column written
    });
    EXPECT_EQ(countRows(*store, u"SELECT COUNT(*) FROM noteSearch_data"_s), before);
    // A changed body must still be indexed; without this check, a store that had stopped indexing
    // updates would pass.
    store->saveBody(id, u"# Big\nsmall now"_s, at(3), 0);
    EXPECT_EQ(store->search(u"small"_s, 5).result().size(), 1);
}

TEST_F(QueriesTest, ObservedListFollowsCommitsThatChangeIt)
{
    const QUuid id = addNote(u"# Watched"_s);
    int deliveries = 0;
    QList<NoteListRow> last;
    auto observation = store->observeNoteList(
        false, [](const DatabaseError &error) { ADD_FAILURE() << error.what(); },
        [&](const QList<NoteListRow> &rows) {
            ++deliveries;
            last = rows;
        });
    // The first delivery is the list as it stands, before any further write. Asserting it stops
    // the test before last[0] could be read from an empty list.
    ASSERT_TRUE(waitUntil([&] { return deliveries == 1; }, 5000));
    EXPECT_EQ(titles(last), QStringList{u"Watched"_s});

    store->setPinned(id, true, at(1));
    ASSERT_TRUE(waitUntil([&] { return deliveries == 2; }, 5000));
    EXPECT_TRUE(last[0].pinned);
    // Leaves time for a surplus delivery of the same commit to arrive; a check straight after the
    // wait would miss it.
    spin(200);
    EXPECT_EQ(deliveries, 2);

    store->setSetting(u"unrelated"_s, u"v"_s, at(2));
    spin(300);
    EXPECT_EQ(deliveries, 2);

    observation.cancel();
    store->setPinned(id, false, at(3));
    spin(300);
    EXPECT_EQ(deliveries, 2);
}

TEST_F(QueriesTest, BlocksThroughTheStore)
{
    // A one-call form inside a block throws at once instead of waiting for itself.
    store->write([&](DatabaseConnection &) {
        // The error is caught by hand because its code matters too: SQLITE_MISUSE tells the
        // refused nesting from other database errors.
        try {
            store->setSetting(u"k"_s, u"v"_s, at(1));
            ADD_FAILURE() << "a nested write ran";
        } catch (const DatabaseError &error) {
            EXPECT_EQ(error.code(), SQLITE_MISUSE);
        }
    });
    EXPECT_THROW(store->read([&](DatabaseConnection &) { return store->noteCount(); }), DatabaseError);

    // A write that throws after inserting leaves no row and no search hit.
    const QUuid id = QUuid::createUuid();
    // The exception is not a database error, yet it must undo the insert and its index entries and
    // reach the caller with its own type.
    EXPECT_THROW(store->write([&](DatabaseConnection &db) {
        LocalStore::insertNote(db, StoredNote::make(u"# Vanishing note"_s, std::nullopt, id, at(1)));
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_FALSE(store->note(id));
    EXPECT_TRUE(store->search(u"vanishing"_s, 5).result().isEmpty());
    expectIndexIntact();
}

// The counts run after every save, the zone question on every send: none
// may read the note rows, whose bodies stand between a row's start and the
// columns they test.
TEST_F(QueriesTest, CountsReadIndexesNotNoteRows)
{
    addNote(u"# Plan (conflict, Laptop 3 Feb 10-15)"_s);
    addNote(u"# A"_s);
    const struct {
        const char *name;
        std::function<qint64(DatabaseConnection &)> count;
        QString index;
    } cases[] = {
        // Only the conflict copies' entries, not one per note.
        {"conflicts", [](DatabaseConnection &db) { return LocalStore::conflictCount(db); }, u"note_on_conflictRows"_s},
        {"pending uploads", [](DatabaseConnection &db) { return LocalStore::pendingUploadCount(db); },
         u"note_on_needsUpload"_s},
        // Asked by every send.
        {"shared zones", [](DatabaseConnection &db) { return qint64(LocalStore::anyInSharedZone(db)); },
         u"note_on_sharedZone"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        store->read([&](DatabaseConnection &db) {
            QStringList statements;
            // Records the SQL that the count really runs, with bound values filled in, so the plan
            // examined below is that of the store's own statement and not of a copy kept in the
            // test.
            sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT,
                             [](unsigned, void *list, void *statement, void *) {
                                 char *sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt *>(statement));
                                 static_cast<QStringList *>(list)->append(QString::fromUtf8(sql));
                                 sqlite3_free(sql);
                                 return 0;
                             },
                             &statements);
            c.count(db);
            // Tracing ends before the plan is queried, or that query would be added to the list as
            // well. It also must not outlast the block, since the callback holds a pointer to the
            // local list.
            sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr);
            ASSERT_EQ(statements.size(), 1);
            auto plan = db.query(u"EXPLAIN QUERY PLAN "_s + statements.first());
            int noteSteps = 0;
            while (plan.next()) {
                const QString step = plan.value<QString>(3);
                // Column 3 is the plan's description, such as "SEARCH note USING ...". Matching "
                // note" as a whole word passes over steps on other tables such as noteMeta.
                if (!step.contains(u" note "_s) && !step.endsWith(u" note"_s)) continue;
                ++noteSteps;
                // A covering index holds every column the step needs, so the note row is not read.
                // An index named without COVERING would still fetch rows and fails here.
                EXPECT_TRUE(step.contains(u"COVERING INDEX "_s + c.index)) << qPrintable(step);
            }
            // Without a step on the note table the loop would have checked nothing and the case
            // would pass for no reason.
            EXPECT_GT(noteSteps, 0);
        });
    }
    EXPECT_EQ(store->conflictCount(), 1);
    const auto inSharedZone = [&] { return store->read([](DatabaseConnection &db) { return LocalStore::anyInSharedZone(db); }); };
    EXPECT_FALSE(inSharedZone());
    store->write([](DatabaseConnection &db) { db.execute(u"UPDATE note SET zone = 'z|o' WHERE title = 'A'"_s); });
    EXPECT_TRUE(inSharedZone());
}

TEST(LocalStoreThreads, SyncStateIsSeenByOtherThreadsOnceSaved)
{
    TempDir dir;
    const auto store = LocalStore::open(dir.file(u"Synced.sqlite"_s));
    for (int i = 0; i < 50; ++i) {
        const QByteArray token = QByteArray::number(i);
        store->saveSyncState(u"serverChangeToken"_s, token);
        std::optional<QByteArray> seen;
        std::thread reader([&] { seen = store->syncState(u"serverChangeToken"_s); });
        // Joining before the comparison makes the reader's write to seen visible here, and the
        // token differs in each round, so an answer left from the round before fails.
        reader.join();
        ASSERT_EQ(seen, token);
    }
    // Saving no value clears the key, which then reads like one that was never saved.
    store->saveSyncState(u"serverChangeToken"_s, std::nullopt);
    EXPECT_FALSE(store->syncState(u"serverChangeToken"_s));
    EXPECT_FALSE(store->syncState(u"never"_s));
    // A write that failed reaches the caller and stores nothing.
    std::thread([&] {
        // The first statement succeeds and the second names a table that does not exist, so the
        // saved key must be rolled back with it. The exception has to be caught inside this
        // thread, since one that leaves a thread's function ends the process.
        EXPECT_THROW(store->write([](DatabaseConnection &db) {
            LocalStore::saveSyncState(db, u"ckZoneReady"_s, QByteArray("1"));
            db.execute(u"INSERT INTO nowhere VALUES (1)"_s);
        }),
                     DatabaseError);
    }).join();
    EXPECT_FALSE(store->syncState(u"ckZoneReady"_s));
}

// A pass with nothing to do saves its token again: that must not append to
// the log, each append being a flush to the disk.
TEST(LocalStoreThreads, SavingTheSameSyncStateAgainWritesNothing)
{
    TempDir dir;
    const QString path = dir.file(u"Synced.sqlite"_s);
    const auto store = LocalStore::open(path);
    // Makes a new QFileInfo for each call, because an existing one may return a size it has
    // cached.
    const auto logSize = [&] { return QFileInfo(path + u"-wal"_s).size(); };
    // Covers a first value, a replaced value and a cleared one; the repeat of each must be
    // recognised, including clearing a key that is already gone.
    const std::optional<QByteArray> values[] = {QByteArray("a"), QByteArray("b"), std::nullopt};
    for (const auto &value : values) {
        const qint64 before = logSize();
        store->saveSyncState(u"serverChangeToken"_s, value);
        EXPECT_GT(logSize(), before) << "a new value is written";
        const qint64 written = logSize();
        store->saveSyncState(u"serverChangeToken"_s, value);
        // The form used inside a write block must skip the repeat too, and the transaction around
        // it must leave the log as it was.
        store->write([&](DatabaseConnection &db) { LocalStore::saveSyncState(db, u"serverChangeToken"_s, value); });
        EXPECT_EQ(logSize(), written) << "the same value again";
        EXPECT_EQ(store->syncState(u"serverChangeToken"_s), value);
    }
}

} // namespace

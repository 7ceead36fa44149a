// The housekeeping write of a send round: vanished attachments, merged
// folders, mount follow and zone moves.
#include "SyncApplyTestSupport.h"

#include "Sync/SyncEngine.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// A zone key is the zone's name, a bar and its owner, where `__defaultOwner__` stands for the user
// whose store this is.
const QString trip = u"Share-1|__defaultOwner__"_s;
const QByteArray synced = *SyncRecordMetadata{u"t1"_s, QByteArray("sys")}.encoded();

// Runs single housekeeping steps on a store filled by hand: a test adds rows and files, runs
// `reconcile()` or `prune()`, and reads back the rows and the queued deletions. No upload takes
// place; `setSynced` writes the state one would leave behind.
class HousekeepingTest : public SyncApplyTest {
protected:
    void reconcile()
    {
        apply([&](DatabaseConnection &db) { SyncEngine::reconcileZones(applier, db); });
    }
    void prune()
    {
        apply([&](DatabaseConnection &db) { SyncEngine::pruneVanishedAttachments(files.path(), db); });
    }
    QList<PendingDelete> queued() const
    {
        return store->read([](DatabaseConnection &db) { return LocalStoreRecord::fetchAll<PendingDelete>(db); });
    }
    // `where` goes into the statement as SQL, so the caller quotes its own text, and `1` takes in
    // the whole table.
    void setSynced(const QString &table, const QString &where)
    {
        store->write([&](DatabaseConnection &db) {
            db.execute(u"UPDATE "_s + table + u" SET systemFields = ?, needsUpload = 0 WHERE "_s + where, synced);
        });
    }
    // Sets the path inside the shared folder, `Day 1.md` for a note at `Shared/Trip/Day 1.md`. The
    // note's own path stays as it is, so the two can be made to disagree, as they do after a move.
    void setZonePath(const QUuid &id, const QString &zonePath)
    {
        store->write([&](DatabaseConnection &db) {
            db.execute(u"UPDATE note SET zonePath = ? WHERE id = ?"_s, zonePath, LocalStoreValue::uuidText(id));
        });
    }
};

TEST_F(HousekeepingTest, ANoteMovesIntoTheZoneOfItsFolderAndBack)
{
    addFolder(trip, u"Shared/Trip"_s, true);
    const QUuid note = addNoteAt(u"Plan.md"_s);
    const QUuid fresh = addNoteAt(u"Fresh.md"_s);
    setSynced(u"note"_s, u"id = '"_s + LocalStoreValue::uuidText(note) + u"'"_s);
    store->setRelPath(note, u"Shared/Trip/Plan.md"_s, at(10));
    store->setRelPath(fresh, u"Shared/Trip/Fresh.md"_s, at(10));
    reconcile();
    StoredNote moved = row(note);
    EXPECT_EQ(moved.zone, trip);
    // Path and metadata belonged to the record in the old zone. Kept, the old tag would make the
    // upload look like a change to a record that the new zone does not have.
    EXPECT_FALSE(moved.zonePath);
    EXPECT_FALSE(moved.systemFields);
    EXPECT_TRUE(moved.needsUpload);
    EXPECT_EQ(row(fresh).zone, trip);
    ASSERT_EQ(queued().size(), 1) << "only the note that reached the server";
    // The deletion carries the old metadata, and so the version it saw; the empty zone is the
    // user's default one.
    EXPECT_EQ(queued()[0], (PendingDelete{SyncRecordName::note(note), synced, QString()}));

    // Marks both notes as uploaded to the trip zone, so the way back has a record there to delete.
    setSynced(u"note"_s, u"1"_s);
    store->setRelPath(note, u"Plan.md"_s, at(20));
    reconcile();
    EXPECT_TRUE(row(note).zone.isEmpty());
    EXPECT_TRUE(store->read([&](DatabaseConnection &db) {
        return LocalStore::fetchPendingDelete(db, SyncRecordName::note(note), trip);
    }));
}

TEST_F(HousekeepingTest, ThePathBelongsToTheLongestMount)
{
    addFolder(u"A|x"_s, u"A"_s);
    addFolder(u"AB|x"_s, u"A/B"_s);
    const QUuid deep = addNoteAt(u"A/B/x.md"_s);
    const QUuid shallow = addNoteAt(u"A/x.md"_s);
    // `A/B%/x.md` starts with the letters of the mount `A/B`, but no slash follows them, so it
    // belongs to `A`. The `%` is also the wildcard of SQL's LIKE and must count as a plain
    // character.
    const QUuid percent = addNoteAt(u"A/B%/x.md"_s);
    addAttachment(u"A/B/i.png"_s);
    reconcile();
    EXPECT_EQ(row(deep).zone, u"AB|x"_s);
    EXPECT_EQ(row(shallow).zone, u"A|x"_s);
    EXPECT_EQ(row(percent).zone, u"A|x"_s);
    EXPECT_EQ(store->read([](DatabaseConnection &db) {
                  return LocalStoreRecord::fetchOne<StoredAttachment>(db, {u"A/B/i.png"_s})->zone;
              }),
              u"AB|x"_s);
}

TEST_F(HousekeepingTest, AFolderFollowsItsNotesOnlyWhenAllWentOneWay)
{
    // The expected mount is what remains of a note's path once its zone path is cut off the end.
    // `Trips 2025/Day 1.md` less `Day 1.md` and `Trips 2025/Sub/Day 2.md` less `Sub/Day 2.md` both
    // leave `Trips 2025`, so the folder follows. The other cases leave two different folders or,
    // for `Day one.md`, nothing that fits, and the mount stays.
    const struct {
        const char *what;
        QString day1, day2;
        bool follows;
    } cases[] = {
        {"all moved", u"Trips 2025/Day 1.md"_s, u"Trips 2025/Sub/Day 2.md"_s, true},
        {"one stayed", u"Trips 2025/Day 1.md"_s, u"Shared/Trip/Sub/Day 2.md"_s, false},
        {"two places", u"Trips 2025/Day 1.md"_s, u"Trips/Sub/Day 2.md"_s, false},
        {"renamed", u"Trips 2025/Day one.md"_s, u"Trips 2025/Sub/Day 2.md"_s, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        store->write([](DatabaseConnection &db) {
            for (const QString &table : {u"note"_s, u"attachment"_s, u"sharedFolder"_s, u"pendingDelete"_s})
                db.execute(u"DELETE FROM "_s + table);
        });
        addFolder(trip, u"Shared/Trip"_s, true);
        const QUuid one = addNoteAt(c.day1, trip);
        const QUuid two = addNoteAt(c.day2, trip);
        setZonePath(one, u"Day 1.md"_s);
        setZonePath(two, u"Sub/Day 2.md"_s);
        writeFile(file(u"Shared/Trip/map.png"_s), "map");
        addAttachment(u"Shared/Trip/map.png"_s, trip);
        // A path already taken keeps its row where it is.
        addAttachment(u"Shared/Trip/taken.png"_s, trip);
        addAttachment(u"Trips 2025/taken.png"_s, trip);
        reconcile();
        const auto row = folder(trip);
        EXPECT_EQ(row->mount, c.follows ? u"Trips 2025"_s : u"Shared/Trip"_s);
        EXPECT_EQ(row->needsUpload, c.follows);
        if (c.follows) {
            EXPECT_EQ(row->modifiedAt, pinnedNow());
            EXPECT_EQ(readFile(file(u"Trips 2025/map.png"_s)), "map");
            EXPECT_TRUE(attachmentPaths().contains(u"Shared/Trip/taken.png"_s));
            EXPECT_EQ(attachmentPaths().count(u"Trips 2025/map.png"_s), 1);
            // Clearing the tables leaves the disk alone, so the file is removed from where this
            // case left it before the next begins.
            QFile::remove(file(u"Trips 2025/map.png"_s));
        } else {
            EXPECT_TRUE(attachmentPaths().contains(u"Shared/Trip/map.png"_s));
            QFile::remove(file(u"Shared/Trip/map.png"_s));
        }
    }
}

// The zone whose key sorts first stays, participants or not: every device
// must keep the same one, and participants reach each at its own time.
// The other merges only once its share was released.
TEST_F(HousekeepingTest, FoldersTheUserOwnsTwiceBecomeOne)
{
    const QString kept = u"Z-1|__defaultOwner__"_s;
    const QString dropped = u"Z-2|__defaultOwner__"_s;
    // The zone that stays and the mount that stays are chosen apart: `Z-1` survives, but its mount
    // under `Shared/` gives way to the one under `Projects/`. With different mounts, the first
    // folder's title has to be the last part of the second's mount: `Beta` fits `Projects/Beta`,
    // `Alpha` does not.
    const struct {
        const char *what;
        QString firstMount, firstTitle, secondMount;
        bool released;
        bool merged;
        QString mount;
    } cases[] = {
        {"same mount", u"Work"_s, u"Work"_s, u"Work"_s, true, true, u"Work"_s},
        {"share not ended yet", u"Work"_s, u"Work"_s, u"Work"_s, false, false, {}},
        {"shared beside its own", u"Shared/Alpha"_s, u"Alpha"_s, u"Projects/Alpha"_s, true, true, u"Projects/Alpha"_s},
        {"other title", u"Shared/Alpha"_s, u"Alpha"_s, u"Projects/Beta"_s, true, false, {}},
        {"title that matches", u"Shared/Alpha"_s, u"Beta"_s, u"Projects/Beta"_s, true, true, u"Projects/Beta"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        store->write([&](DatabaseConnection &db) {
            // The release mark of one case must not reach the next: the second case differs from
            // the first only in lacking it.
            for (const QString &table : {u"note"_s, u"sharedFolder"_s, u"pendingDelete"_s, u"syncState"_s})
                db.execute(u"DELETE FROM "_s + table);
            SharedFolder first = SharedFolder::make(kept, c.firstMount, c.firstTitle, true, at(1));
            SharedFolder second = SharedFolder::make(dropped, c.secondMount, u"x"_s, true, at(1));
            second.systemFields = synced;
            second.participants = u"bob"_s;
            LocalStoreRecord::insert(db, first);
            LocalStoreRecord::insert(db, second);
            if (c.released) SyncEngine::markShareReleased(db, dropped);
        });
        const QUuid inFirst = addNoteAt(c.firstMount + u"/Plan.md"_s, kept);
        const QUuid inSecond = addNoteAt(c.secondMount + u"/Plan.md"_s, dropped);
        reconcile();
        const auto survivor = folder(kept);
        ASSERT_TRUE(survivor) << "the zone that sorts first survives";
        EXPECT_EQ(bool(folder(dropped)), !c.merged);
        if (!c.merged) continue;
        EXPECT_EQ(survivor->mount, c.mount);
        EXPECT_TRUE(survivor->needsUpload);
        const StoredNote moved = row(inSecond);
        EXPECT_EQ(moved.zone, kept);
        // Under `Projects/Alpha` the second folder's note is at home and keeps its name, while the
        // other arrives from `Shared/Alpha` and becomes `Plan 2.md`. With equal mounts no path
        // changes, and both rows stay at `Work/Plan.md`.
        EXPECT_EQ(moved.relPath, c.mount + u"/Plan.md"_s);
        // Moved onto the other folder's note, it takes the next free name.
        EXPECT_EQ(row(inFirst).relPath, c.mount + (c.firstMount == c.secondMount ? u"/Plan.md"_s : u"/Plan 2.md"_s));
        // The folder's own record lives in the default zone, so its deletion is looked up under an
        // empty zone, not the dropped one.
        EXPECT_TRUE(store->read([&](DatabaseConnection &db) {
            return LocalStore::fetchPendingDelete(db, SyncRecordName::sharedFolder(dropped), QString());
        })) << "the dropped folder's record goes";
    }
}

// A folder merged away, here or on the user's other device that sent the
// folder record's deletion: its synced files leave its zone. The server
// names each record by the path inside the folder; a deletion named by the
// whole path would leave the record there, and a device that later mounts
// the zone again would never be sent it.
TEST_F(HousekeepingTest, FilesOfAFolderMergedAwayLeaveItsZoneUnderTheirNamesThere)
{
    const QString dropped = u"Z-2|__defaultOwner__"_s;
    const QString kept = u"Z-1|__defaultOwner__"_s;
    // A merge here gives the file the surviving folder's mount and zone. When the other device
    // merged, this store holds no second folder, so the file keeps its path and falls back to the
    // default zone.
    const struct {
        const char *what;
        bool mergedHere;
        QString path, zone;
    } cases[] = {
        {"merged here", true, u"Projects/Alpha/img/a.png"_s, kept},
        {"merged on the other device", false, u"Shared/Alpha/img/a.png"_s, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        store->write([&](DatabaseConnection &db) {
            for (const QString &table : {u"attachment"_s, u"sharedFolder"_s, u"pendingDelete"_s, u"syncState"_s})
                db.execute(u"DELETE FROM "_s + table);
            SharedFolder first = SharedFolder::make(dropped, u"Shared/Alpha"_s, u"Alpha"_s, true, at(1));
            first.systemFields = synced;
            first.needsUpload = false;
            LocalStoreRecord::insert(db, first);
        });
        if (c.mergedHere) {
            store->write([&](DatabaseConnection &db) {
                LocalStoreRecord::insert(db, SharedFolder::make(kept, u"Projects/Alpha"_s, u"Alpha"_s, true, at(1)));
                SyncEngine::markShareReleased(db, dropped);
            });
        }
        addAttachment(u"Shared/Alpha/img/a.png"_s, dropped, false, synced);
        writeFile(file(u"Shared/Alpha/img/a.png"_s), "png");
        if (!c.mergedHere) deleted(SyncRecordName::sharedFolder(dropped));
        reconcile();

        const QList<PendingDelete> deletions = queued();
        // `img/a.png` is the path less the mount `Shared/Alpha/`. The queue is searched, not
        // indexed, since a merge here queues the folder's record as well.
        const bool named = std::any_of(deletions.cbegin(), deletions.cend(), [&](const PendingDelete &d) {
            return d.recordName == SyncRecordName::attachment(u"img/a.png"_s) && d.zone == dropped;
        });
        EXPECT_TRUE(named) << "the record the server holds goes";
        const auto row = store->read([&](DatabaseConnection &db) {
            return LocalStoreRecord::fetchOne<StoredAttachment>(db, {c.path});
        });
        ASSERT_TRUE(row);
        EXPECT_EQ(row->zone, c.zone);
        EXPECT_TRUE(row->needsUpload);
        EXPECT_FALSE(row->systemFields);
    }
}

TEST_F(HousekeepingTest, VanishedAttachmentsGoUnlessTooManyAre)
{
    // Neither number decides alone: 12 missing of 12 are kept, as when the whole folder is out of
    // reach, yet 11 of 12 go, and so do 9 of 9.
    const struct {
        int rows, missing;
        qsizetype left;
    } cases[] = {{12, 12, 12}, {12, 11, 1}, {9, 9, 0}};
    for (const auto &c : cases) {
        store->write([](DatabaseConnection &db) {
            db.execute(u"DELETE FROM attachment"_s);
            db.execute(u"DELETE FROM pendingDelete"_s);
        });
        for (int i = 0; i < c.rows; ++i) {
            const QString path = u"img/"_s + QString::number(i) + u".png"_s;
            addAttachment(path, {}, i == 0, i == 0 ? std::nullopt : std::optional(synced));
            if (i >= c.missing) writeFile(file(path), "x");
            else QFile::remove(file(path));
        }
        prune();
        // With 11 of 12 missing one row is left and 12 - 1 - 1 = 10 deletions are queued; with 9
        // of 9 it is 9 - 0 - 1 = 8, and with 12 of 12 none.
        EXPECT_EQ(attachmentPaths().size(), c.left) << c.rows << "/" << c.missing;
        // The row waiting to upload (img/0.png) queues nothing.
        EXPECT_EQ(queued().size(), c.rows - c.left - (c.left < c.rows ? 1 : 0)) << c.rows << "/" << c.missing;
    }
}

TEST_F(HousekeepingTest, AFileThatCannotBeCheckedIsNotMissing)
{
    // A plain file stands where the path needs a folder, so looking up `blocked/x.png` fails for
    // another reason than a missing name. `gone.png` shows that a real absence still counts in the
    // same run.
    writeFile(file(u"blocked"_s), "a file where a folder should be");
    addAttachment(u"blocked/x.png"_s, {}, false, synced);
    addAttachment(u"gone.png"_s, {}, false, synced);
    prune();
    EXPECT_EQ(attachmentPaths(), QStringList{u"blocked/x.png"_s});
}

} // namespace

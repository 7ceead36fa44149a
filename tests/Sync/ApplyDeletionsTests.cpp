// Deletions from the server and zones that went away.
#include "SyncApplyTestSupport.h"

#include "Platform/ContentHash.h"
#include "Sync/SyncEngine.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>

#include <stdexcept>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

const QString theirZone = u"Share-1|bob"_s;
const QString ownZone = u"Share-2|__defaultOwner__"_s;

// Names of the files in the user's Trash (the test's private home).
QStringList trashedNames()
{
    QStringList names;
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Trash/files"_s;
    QDirIterator it(trash, QDir::Files);
    while (it.hasNext()) names.append(QFileInfo(it.next()).fileName());
    return names;
}

class ApplyDeletionsTest : public SyncApplyTest {
protected:
    // An attachment synced with `bytes`, its file on disk holding `onDisk`.
    void syncedAttachment(const QString &relPath, const QByteArray &bytes, const QByteArray &onDisk,
                          const QString &zone = {}, bool needsUpload = false)
    {
        writeFile(file(relPath), onDisk);
        store->write([&](DatabaseConnection &db) {
            LocalStoreRecord::insert(db, StoredAttachment{relPath, sha256Hex(bytes),
                                                          SyncRecordMetadata{u"a1"_s, std::nullopt}.encoded(),
                                                          needsUpload, zone});
        });
    }
    void queueDeletion(const QString &name, const QString &zone)
    {
        store->write([&](DatabaseConnection &db) { LocalStore::savePendingDelete(db, {name, std::nullopt, zone}); });
    }
    qint64 pendingDeletes() const { return countRows(*store, u"SELECT COUNT(*) FROM pendingDelete"_s); }
};

TEST_F(ApplyDeletionsTest, ACleanNoteGoesKeepingAVersionAndADirtyOneStaysToBeSentAnew)
{
    const QUuid clean = addNoteAt(u"Clean.md"_s, {}, u"# Clean\nkept\n"_s);
    const QUuid dirty = addNoteAt(u"Dirty.md"_s, {}, u"# Dirty\n"_s);
    markSynced(clean, u"t1"_s);
    markSynced(dirty, u"t1"_s);
    store->setPinned(clean, true, at(5));
    store->saveBody(dirty, u"# Dirty\nedited\n"_s, at(1500), 0, pinnedNow());
    queueDeletion(SyncRecordName::note(clean), {});

    deleted(SyncRecordName::note(clean));
    deleted(SyncRecordName::note(dirty));
    EXPECT_FALSE(store->note(clean));
    EXPECT_FALSE(store->meta(clean));
    EXPECT_EQ(versionBodies(clean), QStringList{u"# Clean\nkept\n"_s});
    EXPECT_EQ(pendingDeletes(), 0) << "nothing is queued back to the server";

    const StoredNote kept = row(dirty);
    EXPECT_EQ(kept.body, u"# Dirty\nedited\n"_s);
    EXPECT_TRUE(kept.needsUpload);
    EXPECT_FALSE(kept.systemFields) << "sent again as a record new to the server";
}

TEST_F(ApplyDeletionsTest, ADeletionTouchesOnlyItsZoneAndItsKind)
{
    const QUuid moved = addNoteAt(u"Shared/Trip/a.md"_s, theirZone);
    markSynced(moved, u"t1"_s);
    store->setSetting(u"theme"_s, u"dark"_s, at(10));
    store->write([](DatabaseConnection &db) { db.execute(u"UPDATE setting SET needsUpload = 0"_s); });
    queueDeletion(u"Other:thing"_s, {});

    deleted(SyncRecordName::note(moved), {}); // the own zone: the note lives on in its other one
    deleted(u"Other:thing"_s);                // another kind: only its pending deletion goes
    deleted(u"no colon"_s);
    EXPECT_TRUE(store->note(moved));
    EXPECT_EQ(pendingDeletes(), 0);

    deleted(SyncRecordName::setting(u"theme"_s));
    EXPECT_FALSE(store->settingValue(u"theme"_s));
}

// A note moved out of a folder, its deletion there done before its save in
// the own zone: another device's edit of an older version brings it back
// into the folder, made anew. That text is no child of the row's base, so
// the row's text lives on in a copy rather than merging away.
TEST_F(ApplyDeletionsTest, ANoteWhoseOldZoneRecordWentMeetsItsReturnAsAConflict)
{
    const QUuid id = addNoteAt(u"Trip/Day.md"_s, ownZone, u"# Day\nmine\n"_s);
    markSynced(id, u"t2"_s);
    // Moved out by the housekeeping: own zone, no record there yet.
    store->write([&](DatabaseConnection &db) {
        db.execute(u"UPDATE note SET zone = '', relPath = 'Day.md', zonePath = NULL, systemFields = NULL, "
                   "needsUpload = 1 WHERE id = ?"_s,
                   LocalStoreValue::uuidText(id));
    });
    deleted(SyncRecordName::note(id), ownZone);
    EXPECT_TRUE(changed(noteRecord(id, u"# Day\nold\ntheirs\n"_s, u"Day.md"_s, u"t9"_s, 3000, ownZone)));
    QStringList bodies;
    for (const StoredNote &note : store->allNotes()) bodies.append(note.body);
    bodies.sort();
    EXPECT_EQ(bodies, (QStringList{u"# Day\nmine\n"_s, u"# Day\nold\ntheirs\n"_s}));
}

// The record of a note where it lives goes while this device's deletion of
// its record in a zone it left waits: the user's other device may keep the
// note there and have deleted this one. The waiting deletion is dropped and
// the fetch starts over, so that the note comes back from that zone, even
// when an own-zone record of it was passed over as well.
TEST_F(ApplyDeletionsTest, AGoneRecordOfANoteWhoseDeletionElsewhereWaitsBringsItBackFromThere)
{
    const struct {
        const char *what;
        bool passedOver;
    } cases[] = {
        {"a deletion left behind by a move", false},
        {"and an own-zone record passed over", true},
    };
    for (const auto &[what, passedOver] : cases) {
        SCOPED_TRACE(what);
        const QUuid id = addNoteAt(u"Shared/Trip/"_s + QString::fromUtf8(what) + u".md"_s, theirZone);
        markSynced(id, u"t1"_s);
        store->setPinned(id, true, at(5));
        queueDeletion(SyncRecordName::note(id), ownZone);
        if (passedOver) apply([&](DatabaseConnection &db) { Applier::passOverOwnRecord(db, id); });
        *applier.refetch = false;

        deleted(SyncRecordName::note(id), theirZone);
        EXPECT_FALSE(store->note(id));
        EXPECT_EQ(pendingDeletes(), 0) << "the other zone's record stays";
        EXPECT_TRUE(*applier.refetch);
        ASSERT_TRUE(store->meta(id)) << "the flags wait for the note";
        EXPECT_TRUE(store->meta(id)->pinned);
    }
}

TEST_F(ApplyDeletionsTest, AnAttachmentGoesToTheTrashOnlyWithItsSyncedBytesAndAfterTheCommit)
{
    RecordingHook hook;
    syncedAttachment(u"img/same.png"_s, "synced", "synced");
    syncedAttachment(u"img/edited.png"_s, "synced", "edited here");
    syncedAttachment(u"img/dirty.png"_s, "mine", "mine", {}, true);
    syncedAttachment(u"zone/same.png"_s, "z", "z", theirZone);

    // A rolled-back page trashes nothing.
    EXPECT_THROW(apply([&](DatabaseConnection &db) {
                     applier.applyDeleted({SyncRecordName::attachment(u"img/same.png"_s), {}}, db);
                     throw std::runtime_error("injected");
                 }),
                 std::runtime_error);
    EXPECT_TRUE(QFile::exists(file(u"img/same.png"_s)));
    EXPECT_TRUE(hook.paths().isEmpty());

    for (const QString &path : {u"img/same.png"_s, u"img/edited.png"_s, u"img/dirty.png"_s, u"zone/same.png"_s})
        deleted(SyncRecordName::attachment(path));
    EXPECT_FALSE(QFile::exists(file(u"img/same.png"_s)));
    EXPECT_TRUE(trashedNames().contains(u"same.png"_s));
    EXPECT_EQ(hook.paths(), QStringList{file(u"img/same.png"_s)});
    EXPECT_EQ(readFile(file(u"img/edited.png"_s)), "edited here") << "a local edit stays";
    EXPECT_TRUE(QFile::exists(file(u"img/dirty.png"_s)));
    EXPECT_TRUE(QFile::exists(file(u"zone/same.png"_s))) << "another zone's row is not this record";
    EXPECT_EQ(attachmentPaths(), (QStringList{u"img/dirty.png"_s, u"zone/same.png"_s}));
}

TEST_F(ApplyDeletionsTest, DetachingTheUsersOwnFolderSendsItAgainWhole)
{
    addFolder(ownZone, u"Shared/Trip"_s, true);
    const QUuid note = addNoteAt(u"Shared/Trip/a.md"_s, ownZone);
    markSynced(note, u"t1"_s);
    syncedAttachment(u"Shared/Trip/map.png"_s, "m", "m", ownZone);
    queueDeletion(u"Note:gone"_s, ownZone);
    queueDeletion(u"Note:other"_s, theirZone);
    const auto folderBefore = folder(ownZone);

    apply([&](DatabaseConnection &db) { applier.detachZone(ownZone, db); });
    const StoredNote after = row(note);
    EXPECT_EQ(after.zone, ownZone);
    EXPECT_TRUE(after.needsUpload);
    EXPECT_FALSE(after.systemFields);
    EXPECT_EQ(countRows(*store, u"SELECT COUNT(*) FROM attachment WHERE needsUpload AND systemFields IS NULL"_s), 1);
    EXPECT_EQ(pendingDeletes(), 1) << "only the other zone's deletion stays";
    EXPECT_EQ(folder(ownZone), folderBefore);
}

TEST_F(ApplyDeletionsTest, DetachingAFolderSharedWithTheUserKeepsOnlyWhatWasNotSent)
{
    RecordingHook hook;
    addFolder(theirZone, u"Shared/Trip"_s, false);
    store->write([&](DatabaseConnection &db) {
        db.execute(u"UPDATE sharedFolder SET systemFields = ?"_s, *SyncRecordMetadata{u"f1"_s, std::nullopt}.encoded());
    });
    const QUuid clean = addNoteAt(u"Shared/Trip/clean.md"_s, theirZone);
    const QUuid dirty = addNoteAt(u"Shared/Trip/dirty.md"_s, theirZone);
    const QUuid ownUnder = addNoteAt(u"Shared/Trip/mine.md"_s); // made here, still in the own zone
    const QUuid outside = addNoteAt(u"Elsewhere.md"_s);
    // Moved here from a folder the user shares, not sent yet: that zone's
    // record still holds it.
    const QUuid movedIn = addNoteAt(u"Shared/Trip/moved.md"_s, ownZone);
    markSynced(movedIn, u"t1"_s);
    store->saveBody(movedIn, u"# Moved\nunsent\n"_s, at(1500), 0, pinnedNow());
    syncedAttachment(u"Shared/Trip/own.png"_s, "o", "o", ownZone);
    syncedAttachment(u"Shared/Trip/home.png"_s, "h", "h"); // the own zone's, synced
    markSynced(clean, u"t1"_s);
    markSynced(ownUnder, u"t1"_s);
    markSynced(dirty, u"t1"_s);
    store->saveBody(dirty, u"# Dirty\nunsent\n"_s, at(1500), 0, pinnedNow());
    syncedAttachment(u"Shared/Trip/map.png"_s, "m", "m", theirZone);
    syncedAttachment(u"Shared/Trip/new.png"_s, "n", "n", theirZone, true);
    queueDeletion(u"Note:gone"_s, theirZone);

    SyncEngine::detachZone(*store, theirZone, files.path());
    EXPECT_FALSE(store->note(clean));
    EXPECT_TRUE(store->note(ownUnder)) << "the own zone still holds it, so do the user's other devices";
    EXPECT_TRUE(store->note(outside));
    const auto moved = store->note(movedIn);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->zone, ownZone);
    EXPECT_TRUE(moved->systemFields);
    EXPECT_TRUE(moved->needsUpload);
    // The unsent text stays as a new note: the zone may come back with its
    // own version of the old id.
    EXPECT_FALSE(store->note(dirty));
    QList<StoredNote> kept;
    for (const StoredNote &note : store->allNotes())
        if (note.relPath == u"Shared/Trip/dirty.md"_s) kept.append(note);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].body, u"# Dirty\nunsent\n"_s);
    EXPECT_TRUE(kept[0].zone.isEmpty());
    EXPECT_FALSE(kept[0].zonePath);
    EXPECT_FALSE(kept[0].systemFields);
    EXPECT_FALSE(kept[0].baseBody);
    EXPECT_TRUE(kept[0].needsUpload);

    EXPECT_FALSE(QFile::exists(file(u"Shared/Trip/map.png"_s)));
    EXPECT_EQ(hook.paths(), QStringList{file(u"Shared/Trip/map.png"_s)});
    EXPECT_TRUE(QFile::exists(file(u"Shared/Trip/new.png"_s)));
    EXPECT_TRUE(QFile::exists(file(u"Shared/Trip/home.png"_s)));
    EXPECT_EQ(attachmentPaths(),
              (QStringList{u"Shared/Trip/home.png"_s, u"Shared/Trip/new.png"_s, u"Shared/Trip/own.png"_s}))
        << "files of the user's zones stay: those zones still hold them, so do the user's other devices";
    EXPECT_FALSE(folder(theirZone));
    // Only the folder's own record is queued, in the own zone.
    const auto queued = store->read([](DatabaseConnection &db) { return LocalStoreRecord::fetchAll<PendingDelete>(db); });
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0].recordName, SyncRecordName::sharedFolder(theirZone));
    EXPECT_TRUE(queued[0].zone.isEmpty());
}

TEST_F(ApplyDeletionsTest, DetachingAZoneWithoutFolderTakesOnlyItsRows)
{
    const QString zone = u"Gone|carol"_s;
    const QUuid inZone = addNoteAt(u"Shared/Gone/a.md"_s, zone);
    const QUuid under = addNoteAt(u"Shared/Gone/b.md"_s);
    markSynced(inZone, u"t1"_s);
    for (const QString &key : {QString(), u"Share-9|__defaultOwner__"_s, zone})
        apply([&](DatabaseConnection &db) { applier.detachZone(key, db); });
    EXPECT_FALSE(store->note(inZone));
    EXPECT_TRUE(store->note(under));
}

} // namespace

/*
 * Checks what SyncEngine makes of pending local rows before they are sent, and what a reset does
 * to the store's sync bookkeeping. The tests fill a store with rows, in places overwrite their
 * metadata by SQL, and run buildRecords inside a read, which gives a list of records to save and a
 * list of deletions. For rows in a shared zone the folder's mount links the local path and the
 * shorter one on the wire, so the folder row has to be there first. The reset is made to fail once
 * before it may run, so its all-or-nothing rule is tested as well.
 */
#include "Sync/SyncEngine.h"

#include "SyncTestSupport.h"

#include "Platform/ContentHash.h"

#include <gtest/gtest.h>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

class OutgoingRecordsTest : public SyncStoreTest {
protected:
    // The root is the folder that attachment files are read from. Left out, as by default, an
    // attachment item gives no record even if its file exists.
    std::pair<QList<SyncRecord>, QList<SyncDelete>> build(const QList<SyncEngine::Item> &items,
                                                         const std::optional<QString> &root = std::nullopt)
    {
        return store->read([&](DatabaseConnection &db) { return SyncEngine::buildRecords(items, db, root); });
    }

    // Writes the bytes straight into the row whose column equals the key, so a test can plant
    // metadata that does not decode. Table and column are joined into the SQL because placeholders
    // bind only values; pass names from the test itself.
    void setMetadata(const QString &table, const QString &key, const QString &column, const QByteArray &bytes)
    {
        store->write([&](DatabaseConnection &db) {
            db.execute(u"UPDATE "_s + table + u" SET systemFields = ? WHERE "_s + column + u" = ?"_s, bytes, key);
        });
    }
};

TEST_F(OutgoingRecordsTest, SharedFolderPathsAreRelativeToTheMount)
{
    const QList<SharedFolder> folders = {SharedFolder::make(u"Share-1|__defaultOwner__"_s, u"Shared/Trip"_s, u"Trip"_s, true)};
    // A path is shortened only if its zone has a folder in the list and the path lies below that
    // mount. "Shared/Trips/x.md" begins with the same letters as the mount "Shared/Trip" but has
    // no slash after them, so it stays whole. The last case has a fitting path but a zone that is
    // not in the list.
    const struct {
        QString relPath, zone, wire;
    } cases[] = {
        {u"Work/Plan.md"_s, u""_s, u"Work/Plan.md"_s},
        {u"Shared/Trip/Day 1.md"_s, u"Share-1|__defaultOwner__"_s, u"Day 1.md"_s},
        {u"Shared/Trip/a/b.md"_s, u"Share-1|__defaultOwner__"_s, u"a/b.md"_s},
        {u"Shared/Trips/x.md"_s, u"Share-1|__defaultOwner__"_s, u"Shared/Trips/x.md"_s},
        {u"Shared/Trip/Day 1.md"_s, u"Share-2|bob"_s, u"Shared/Trip/Day 1.md"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SyncEngine::wireRelPath(c.relPath, c.zone, folders), c.wire) << c.relPath.toStdString();

    // The way back looks the mount up in the database, not in a list handed in, so the row must be
    // stored before the read.
    addFolder(u"Share-1|__defaultOwner__"_s, u"Shared/Trip"_s);
    store->read([](DatabaseConnection &db) {
        EXPECT_EQ(SyncEngine::localRelPath(u"Day 1.md"_s, u"Share-1|__defaultOwner__"_s, db), u"Shared/Trip/Day 1.md"_s);
        EXPECT_EQ(SyncEngine::localRelPath(u"x.md"_s, u""_s, db), u"x.md"_s);
        // A shared zone without a folder row has no local path at all. Falling back to the wire
        // path, as for the own zone, would put the note at the top of the user's own tree.
        EXPECT_EQ(SyncEngine::localRelPath(u"x.md"_s, u"Share-9|bob"_s, db), std::nullopt);
        return 0;
    });
}

TEST_F(OutgoingRecordsTest, EachPendingRowGoesOutInItsWireForm)
{
    TempDir root;
    const QString zone = u"Share-1|__defaultOwner__"_s;
    addFolder(zone, u"Shared/Trip"_s, true, true);
    const QUuid own = addNoteAt(u"Work/Plan.md"_s);
    const QUuid shared = addNoteAt(u"Shared/Trip/Day 1.md"_s, zone, u"# Day 1\nswim\n"_s);
    store->setPinned(shared, true, at(2000));
    store->setSetting(u"editorFont"_s, u"Mono"_s, at(3000));
    writeFile(root.file(u"Shared/Trip/map.png"_s), "PNGDATA");
    addAttachment(u"Shared/Trip/map.png"_s, zone);
    // The own note gets metadata that decodes to tag t4 and fields "cf", the shared one gets bytes
    // that do not decode. Records 0 and 1 below differ in tag and system fields because of this.
    setMetadata(u"note"_s, LocalStoreValue::uuidText(own), u"id"_s, *SyncRecordMetadata{u"t4"_s, QByteArray("cf")}.encoded());
    setMetadata(u"note"_s, LocalStoreValue::uuidText(shared), u"id"_s, "not a property list");
    store->write([&](DatabaseConnection &db) {
        LocalStore::savePendingDelete(db, {u"Note:GONE"_s, SyncRecordMetadata{u"t9"_s, std::nullopt}.encoded(), zone});
    });

    // Seven items go in: six come out as records in the order of the items, which the indexes
    // below depend on, and the delete item lands in the second list.
    const auto [records, deletes] = build({SyncEngine::NoteItem{own}, SyncEngine::NoteItem{shared},
                                           SyncEngine::MetaItem{shared}, SyncEngine::SettingItem{u"editorFont"_s},
                                           SyncEngine::AttachmentItem{u"Shared/Trip/map.png"_s},
                                           SyncEngine::FolderItem{zone}, SyncEngine::DeleteItem{u"Note:GONE"_s, zone}},
                                          root.path());
    // This has to be an ASSERT, since a shorter list would make the indexing below run past its
    // end.
    ASSERT_EQ(records.size(), 6);
    const StoredNote ownRow = row(own);
    EXPECT_EQ(records[0], SyncRecord(SyncRecordName::note(own), u"Note"_s,
                                     {{u"relPath"_s, text(u"Work/Plan.md"_s)}, {u"title"_s, text(ownRow.title)},
                                      {u"body"_s, text(ownRow.body)}, {u"createdAt"_s, SyncValue::date(ownRow.createdAt)},
                                      {u"modifiedAt"_s, SyncValue::date(ownRow.modifiedAt)},
                                      {u"contentHash"_s, text(ownRow.contentHash)},
                                      {u"isTrashed"_s, SyncValue::boolean(false)},
                                      {u"isLocked"_s, SyncValue::boolean(false)}},
                                     u"t4"_s, QByteArray("cf"), QString()));
    // Undecodable metadata goes out as none; the path is the mount's.
    EXPECT_EQ(records[1].zone, zone);
    EXPECT_EQ(records[1].text(u"relPath"_s), u"Day 1.md"_s);
    EXPECT_EQ(records[1].changeTag, std::nullopt);
    EXPECT_EQ(records[1].systemFields, std::nullopt);
    // The flags of a note in a shared zone are the user's own.
    EXPECT_EQ(records[2].name, SyncRecordName::noteMeta(shared));
    EXPECT_EQ(records[2].zone, QString());
    EXPECT_EQ(records[2].flag(u"pinned"_s), true);
    EXPECT_EQ(records[2].text(u"noteID"_s), LocalStoreValue::uuidText(shared));
    EXPECT_EQ(records[3], SyncRecord(u"Setting:editorFont"_s, u"Setting"_s,
                                     {{u"key"_s, text(u"editorFont"_s)}, {u"value"_s, text(u"Mono"_s)},
                                      {u"modifiedAt"_s, SyncValue::date(at(3000))}}));
    // The attachment's hash is that of the bytes sent, not the row's.
    EXPECT_EQ(records[4], SyncRecord(SyncRecordName::attachment(u"map.png"_s), u"Attachment"_s,
                                     {{u"relPath"_s, text(u"map.png"_s)},
                                      {u"hash"_s, text(sha256Hex(QByteArray("PNGDATA")))},
                                      {u"file"_s, SyncValue::data("PNGDATA")}},
                                     std::nullopt, std::nullopt, zone));
    EXPECT_EQ(records[5].name, SyncRecordName::sharedFolder(zone));
    // The folder's own record lies in the user's own zone, not in the zone it describes. That zone
    // appears in the record's name, and the mount is a field.
    EXPECT_EQ(records[5].zone, QString());
    EXPECT_EQ(records[5].text(u"mount"_s), u"Shared/Trip"_s);
    EXPECT_EQ(records[5].flag(u"isOwner"_s), true);
    EXPECT_EQ(deletes, (QList<SyncDelete>{{u"Note:GONE"_s, u"t9"_s, std::nullopt, zone}}));
}

TEST_F(OutgoingRecordsTest, RowsWithNothingToSendGiveNothing)
{
    TempDir root;
    const QUuid clean = addNoteAt(u"a.md"_s);
    // The note still exists but has nothing pending, unlike the random id below, which has no row
    // at all. Both must be passed over without an error.
    store->write([](DatabaseConnection &db) { db.execute(u"UPDATE note SET needsUpload = 0"_s); });
    addAttachment(u"gone.png"_s);
    writeFile(root.file(u"here.png"_s), "x");
    addAttachment(u"here.png"_s);
    const auto [records, deletes] =
        build({SyncEngine::NoteItem{clean}, SyncEngine::NoteItem{QUuid::createUuid()},
               SyncEngine::SettingItem{u"none"_s}, SyncEngine::DeleteItem{u"Note:X"_s, u""_s},
               SyncEngine::FolderItem{u"z|o"_s}, SyncEngine::AttachmentItem{u"here.png"_s}});
    EXPECT_TRUE(records.isEmpty()) << "no attachment goes out without an attachment folder";
    EXPECT_TRUE(deletes.isEmpty());

    // A file that cannot be read stays pending, and the log says which and why.
    testing::internal::CaptureStdout();
    const auto [withRoot, none] = build({SyncEngine::AttachmentItem{u"gone.png"_s}}, root.path());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(withRoot.isEmpty());
    EXPECT_NE(log.find("[WenkSync] attachment not sent, missing: " + root.file(u"gone.png"_s).toStdString()),
              std::string::npos)
        << log;
    // The two are the attachment rows. The note was marked clean above, and building records
    // leaves the pending marks alone, so a failed read loses nothing.
    EXPECT_EQ(store->pendingUploadCount(), 2);
}

TEST_F(OutgoingRecordsTest, ResetForgetsTheServer)
{
    // One row goes into each of the five synced tables, so the count of 5 at the end means that
    // each of them is pending again.
    const QUuid id = addNoteAt(u"a.md"_s);
    store->setPinned(id, true, at(1));
    store->setSetting(u"k"_s, u"v"_s, at(1));
    // The loop below leaves out the attachment table, so this row is made clean and given metadata
    // right here.
    addAttachment(u"a.png"_s, {}, false, QByteArray("m"));
    addFolder(u"z|o"_s, u"Shared/Z"_s);
    const QByteArray metadata = *SyncRecordMetadata{u"t1"_s, std::nullopt}.encoded();
    store->write([&](DatabaseConnection &db) {
        for (const QString &table : {u"note"_s, u"noteMeta"_s, u"setting"_s, u"sharedFolder"_s})
            db.execute(u"UPDATE "_s + table + u" SET systemFields = ?, needsUpload = 0"_s, metadata);
        LocalStore::savePendingDelete(db, {u"Note:OLD"_s, metadata, QString()});
        LocalStore::saveSyncState(db, u"serverChangeToken"_s, QByteArray("token"));
    });

    // A failing statement leaves everything as it was.
    store->write([](DatabaseConnection &db) {
        db.execute(u"CREATE TRIGGER refuse BEFORE UPDATE ON sharedFolder BEGIN SELECT RAISE(ABORT, 'no'); END"_s);
    });
    EXPECT_THROW(SyncEngine::writeReset(*store), DatabaseError);
    EXPECT_EQ(store->syncState(u"serverChangeToken"_s), QByteArray("token"));
    // Only the waiting deletion counts here, as the five rows are still marked as sent.
    EXPECT_EQ(store->pendingUploadCount(), 1);
    EXPECT_EQ(countRows(*store, u"SELECT COUNT(*) FROM note WHERE systemFields IS NULL"_s), 0);

    store->write([](DatabaseConnection &db) { db.execute(u"DROP TRIGGER refuse"_s); });
    SyncEngine::writeReset(*store);
    // The token's row stays and only its blob becomes NULL.
    EXPECT_EQ(countRows(*store, u"SELECT COUNT(*) FROM syncState WHERE key = 'serverChangeToken' AND blob IS NULL"_s), 1);
    // The query counts rows that break the rule, so 0 means that every row of the table has lost
    // its metadata and is pending.
    for (const QString &table : {u"note"_s, u"noteMeta"_s, u"setting"_s, u"attachment"_s, u"sharedFolder"_s})
        EXPECT_EQ(countRows(*store, u"SELECT COUNT(*) FROM "_s + table + u" WHERE systemFields IS NOT NULL OR NOT needsUpload"_s), 0)
            << table.toStdString();
    EXPECT_EQ(countRows(*store, u"SELECT COUNT(*) FROM pendingDelete"_s), 0);
    EXPECT_EQ(store->pendingUploadCount(), 5);
}

} // namespace

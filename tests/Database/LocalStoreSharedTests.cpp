/*
 * Covers what the store keeps besides notes: settings, attachments and shared folders, each with a
 * flag for a pending upload and the fields the server returned. There is no server here; a
 * finished upload is imitated by clearing the flag and filling the system fields in SQL or in the
 * record. Later calls on the store must then set the flag again, keep those fields or queue a
 * deletion. The rest is about mounts, the folder paths under which shared folders appear among the
 * notes: how a free one is chosen and which one a note path belongs to.
 */
#include "LocalStoreFixture.h"

#include "Platform/ContentHash.h"

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

using SharedTest = LocalStoreTest;

TEST_F(SharedTest, SettingsAreMarkedOnEverySet)
{
    EXPECT_FALSE(store->settingValue(u"shoppingList"_s));
    store->setSetting(u"shoppingList"_s, u"[]"_s, at(10));
    store->write([](DatabaseConnection &db) { db.execute(u"UPDATE setting SET needsUpload = 0, systemFields = x'05'"_s); });
    // The value is the same as before, yet the flag and the time must change. The system fields
    // stay, as they belong to the record the server already has.
    store->setSetting(u"shoppingList"_s, u"[]"_s, at(20));
    EXPECT_EQ(store->settingValue(u"shoppingList"_s), u"[]"_s);
    const auto row = store->read([](DatabaseConnection &db) { return LocalStoreRecord::fetchAll<StoredSetting>(db); });
    EXPECT_EQ(row, (QList<StoredSetting>{{u"shoppingList"_s, u"[]"_s, at(20), QByteArray("\x05"), true}}));
}

// The result says whether there was something to write. It is false only for bytes with the stored
// hash that are no longer waiting for upload.
TEST_F(SharedTest, AttachmentsAreWrittenUntilTheServerHasThem)
{
    // The hex escape ends at the P, which is no hex digit, so the first byte is 0x89 and the text
    // follows.
    const QByteArray png = "\x89PNG one";
    EXPECT_TRUE(store->recordAttachment(u"assets/Note/1.png"_s, png));
    EXPECT_TRUE(store->recordAttachment(u"assets/Note/1.png"_s, png)); // not uploaded yet
    store->write([](DatabaseConnection &db) { db.execute(u"UPDATE attachment SET needsUpload = 0, systemFields = x'01'"_s); });
    EXPECT_FALSE(store->recordAttachment(u"assets/Note/1.png"_s, png));
    EXPECT_EQ(store->pendingUploadCount(), 0);
    // New bytes under a known path change the row in place: new hash, flag set again, system
    // fields kept.
    EXPECT_TRUE(store->recordAttachment(u"assets/Note/1.png"_s, "\x89PNG two"));
    const auto rows = store->read([](DatabaseConnection &db) { return LocalStoreRecord::fetchAll<StoredAttachment>(db); });
    EXPECT_EQ(rows, (QList<StoredAttachment>{
                        {u"assets/Note/1.png"_s, sha256Hex(QByteArray("\x89PNG two")), QByteArray("\x01"), true, QString()}}));
}

TEST_F(SharedTest, MountsAreUniquePlainNamesUnderShared)
{
    struct Case {
        QString title;
        QStringList folders; // mounts already there
        QStringList notes;   // note paths already there
        QString mount;
        QString name;
    };
    // The mount's last part is limited to 255. With the 255-letter name taken, the name is cut to
    // 253 to make room for " 2", while the title keeps all 300 letters.
    const QString longName = QString(300, u'n');
    const Case cases[] = {
        {u"a/b"_s, {}, {}, u"Shared/a-b"_s, u"a-b"_s},
        {u"  "_s, {}, {}, u"Shared/Shared Folder"_s, u"Shared Folder"_s},
        {u"Trip"_s, {u"Shared/Trip"_s}, {}, u"Shared/Trip 2"_s, u"Trip"_s},
        {u"Trip"_s, {}, {u"Shared/Trip/x.md"_s}, u"Shared/Trip 2"_s, u"Trip"_s},
        {u"Trip"_s, {u"Shared/Trip"_s, u"Shared/Trip 2"_s}, {}, u"Shared/Trip 3"_s, u"Trip"_s},
        {u"trip"_s, {}, {u"Shared/TRIP/x.md"_s}, u"Shared/trip 2"_s, u"trip"_s}, // ASCII letters without case
        {u"Trip"_s, {}, {u"Shared/Trip.md"_s, u"Shared/Tripx/y.md"_s}, u"Shared/Trip"_s, u"Trip"_s},
        {u"50%_off"_s, {}, {u"Shared/50x-off/y.md"_s}, u"Shared/50%_off"_s, u"50%_off"_s}, // no wildcards
        {u".."_s, {}, {}, u"Shared/Shared Folder"_s, u"Shared Folder"_s},
        {u"../x"_s, {}, {}, u"Shared/-x"_s, u"-x"_s},
        {u"a\\b\tc\n"_s, {}, {}, u"Shared/a-b-c"_s, u"a-b-c"_s},
        {u" . .hidden"_s, {}, {}, u"Shared/hidden"_s, u"hidden"_s},
        {longName, {u"Shared/"_s + QString(255, u'n')}, {}, u"Shared/"_s + QString(253, u'n') + u" 2"_s, longName},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        const auto fresh = LocalStore::inMemory();
        fresh->write([&](DatabaseConnection &db) {
            for (const QString &mount : c.folders)
                LocalStore::saveSharedFolder(db, SharedFolder::make(u"other|"_s + mount, mount, mount, true, at(1)));
        });
        for (const QString &path : c.notes) fresh->createNote(u"x"_s, path, QUuid::createUuid(), at(1));
        const SharedFolder folder = fresh->ensureSharedFolder(u"Z|someone"_s, c.title, at(7));
        EXPECT_EQ(folder.mount, c.mount);
        // The number goes into the mount only; the title stays Trip even when the mount is Trip 2.
        EXPECT_EQ(folder.title, c.name);
        EXPECT_FALSE(folder.isOwner);
        EXPECT_EQ(folder.modifiedAt, at(7));
        EXPECT_EQ(fresh->sharedFolders().size(), c.folders.size() + 1);
    }
}

// A zone reads as name and owner with a bar between them, and __defaultOwner__ stands for the
// user's own. For a known zone the stored folder comes back as it is, and the new title and time
// are ignored.
TEST_F(SharedTest, EnsureKeepsAnExistingFolderAndOwnsTheDefaultZone)
{
    const SharedFolder mine = store->ensureSharedFolder(u"Trip|__defaultOwner__"_s, u"Trip"_s, at(1));
    EXPECT_TRUE(mine.isOwner);
    EXPECT_TRUE(mine.needsUpload);
    EXPECT_EQ(store->ensureSharedFolder(u"Trip|__defaultOwner__"_s, u"Another title"_s, at(2)), mine);
    EXPECT_EQ(store->sharedFolders(), QList<SharedFolder>{mine});

    store->touchSharedFolder(mine, at(3));
    EXPECT_EQ(store->sharedFolders().first().modifiedAt, at(3));
}

TEST_F(SharedTest, RemovingAFolderQueuesItsServerDeletionOnlyWhenItHadOne)
{
    auto deletions = [&] {
        return store->read([](DatabaseConnection &db) { return LocalStoreRecord::fetchAll<PendingDelete>(db); });
    };
    store->ensureSharedFolder(u"local|o"_s, u"Local"_s);
    store->removeSharedFolder(u"local|o"_s);
    // Removing a zone that is no longer there does nothing and raises no error.
    store->removeSharedFolder(u"local|o"_s);
    EXPECT_TRUE(store->sharedFolders().isEmpty());
    EXPECT_TRUE(deletions().isEmpty());

    const QUuid note = addNote(u"stays"_s, u"Shared/Synced/n.md"_s);
    SharedFolder synced = store->ensureSharedFolder(u"synced|o"_s, u"Synced"_s);
    EXPECT_EQ(synced.mount, u"Shared/Synced 2"_s); // the note holds the plain name
    // System fields mean that the server has a record of the folder, and that is what makes the
    // removal queue a deletion.
    synced.systemFields = QByteArray("meta");
    store->write([&](DatabaseConnection &db) { LocalStore::saveSharedFolder(db, synced); });
    store->removeSharedFolder(u"synced|o"_s);
    // The record name uses the first 40 of the hash's 64 hex digits. The deletion carries the
    // system fields along and goes to the own zone, written as an empty text.
    EXPECT_EQ(deletions(), (QList<PendingDelete>{{u"SharedFolder:"_s + sha256Hex(u"synced|o"_s).left(40), QByteArray("meta"), QString()}}));
    // The note lies in Shared/Synced, next to the removed mount Shared/Synced 2, and must outlive
    // it.
    EXPECT_TRUE(store->note(note));
}

// Both mounts contain the first path and the shorter one is listed first, so length decides and
// not order. A mount must be followed by a slash: Shared/AB only begins with the same letters, and
// Shared/A is the mount itself. Between equal mounts the first in the list wins.
TEST(SharedFolders, ContainingFolderIsTheLongestMount)
{
    const SharedFolder a = SharedFolder::make(u"a"_s, u"Shared/A"_s, u"A"_s, true, at(0));
    const SharedFolder ab = SharedFolder::make(u"ab"_s, u"Shared/A/B"_s, u"B"_s, true, at(0));
    const QList<SharedFolder> folders = {a, ab};
    EXPECT_EQ(sharedFolderContaining(u"Shared/A/B/n.md"_s, folders), ab);
    EXPECT_EQ(sharedFolderContaining(u"Shared/A/n.md"_s, folders), a);
    EXPECT_FALSE(sharedFolderContaining(u"Shared/AB/n.md"_s, folders));
    EXPECT_FALSE(sharedFolderContaining(u"Shared/A"_s, folders));
    SharedFolder twin = a;
    twin.zone = u"twin"_s;
    EXPECT_EQ(sharedFolderContaining(u"Shared/A/n.md"_s, {a, twin})->zone, u"a"_s);
}

} // namespace

/*
 * Checks how a store file comes into being, gets upgraded and is copied. LocalStore::open applies
 * the migrations a file lacks, and each route, whether new file, in-memory store, old file or
 * backup, must end at the one schema text kept as a resource. Old files are built from a script
 * through Database, which leaves them unmigrated, and their rows are compared as text before and
 * after. The remaining tests try constraints and defaults in SQL, the separation of in-memory
 * stores, and locations that cannot be opened.
 */
#include "LocalStoreFixture.h"

#include "Platform/DatabaseSchema.h"
#include "Platform/FileIO.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

class LocalStoreSchema : public ::testing::Test {
protected:
    // Must stay declared before path, whose initializer uses it; members are initialized in the
    // order of declaration.
    TempDir dir;
    // The folders in between do not exist yet and one has a space in its name, so opening a store
    // here also tests that the folders are made.
    QString path = dir.file(u"Wenk Halvira/sub/Synced.sqlite"_s);

    // A file as the first release left it: the "v1" schema with rows in
    // note, noteMeta, noteVersion and pendingDelete.
    void writeV1Fixture(const QString &extra = {})
    {
        // SQLite creates a missing file but not a missing folder.
        FileIO::createDirectory(QFileInfo(path).absolutePath());
        auto db = Database::open(path);
        // The extra SQL runs right after the fixture's own, which lets a test put something in the
        // way of a later migration.
        db->write([&](DatabaseConnection &c) { c.executeScript(resourceText(u":/data/v1-fixture.sql"_s) + extra); });
    }

    // Turns each row into one string with bars between the columns, so that whole tables compare
    // as lists. For example, an empty text followed by the integer 1 gives "|1".
    static QStringList rows(Database &db, const QString &sql)
    {
        return db.read([&](DatabaseConnection &c) {
            QStringList found;
            auto result = c.query(sql);
            while (result.next()) {
                QStringList values;
                // NULL is spelled out to keep it apart from an empty text, and blobs are shown in
                // hex, the bytes 01 02 as x'0102', since they need not be readable text.
                for (int i = 0; i < result.columnCount(); ++i)
                    values.append(result.isNull(i) ? u"NULL"_s
                                  : result.kind(i) == DatabaseRows::Kind::blob
                                      ? u"x'"_s + QString::fromLatin1(result.blob(i).toHex()) + u'\''
                                      : result.text(i));
                found.append(values.join(u'|'));
            }
            return found;
        });
    }

    // Every row of the fixture's tables, in a fixed order.
    static QStringList fixtureRows(Database &db)
    {
        // Columns are named where a migration adds new ones, such as zone in note; with an
        // asterisk the rows before and after could not be equal. The same queries must run on the
        // old schema and on the new.
        return rows(db, u"SELECT id, relPath, title, body, contentHash, systemFields FROM note ORDER BY id"_s) +
               rows(db, u"SELECT * FROM noteMeta ORDER BY noteID"_s) +
               rows(db, u"SELECT id, noteID, body, savedAt FROM noteVersion ORDER BY id"_s) +
               rows(db, u"SELECT recordName, systemFields FROM pendingDelete ORDER BY recordName"_s);
    }
};

// The identifiers are compared as well as the schema, because a file with the right tables but
// without the record of its steps would be migrated again on the next open.
TEST_F(LocalStoreSchema, FreshFileHasTheCheckedInSchema)
{
    const auto store = LocalStore::open(path);
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(schemaText(*store->writer()), resourceText(u":/data/Synced.schema"_s));
    EXPECT_EQ(DatabaseMigrator::appliedIdentifiers(*store->writer()), LocalStore::migrationIdentifiers());
    store->read([](DatabaseConnection &db) {
        // secure_delete is set for each connection and not kept in the file, so it is asked on the
        // one that read hands out.
        EXPECT_EQ(db.fetchValue<qint64>(u"PRAGMA secure_delete"_s), 1);
        EXPECT_EQ(db.fetchValue<QString>(u"PRAGMA journal_mode"_s), u"wal"_s);
    });
    const auto memory = LocalStore::inMemory();
    EXPECT_EQ(schemaText(*memory->writer()), resourceText(u":/data/Synced.schema"_s));
}

TEST_F(LocalStoreSchema, V1FileIsMigratedKeepingEveryRow)
{
    writeV1Fixture();
    const QStringList before = fixtureRows(*Database::open(path));
    // Stops here if the fixture holds no rows, since comparing two empty lists later would prove
    // nothing.
    ASSERT_EQ(before.size(), 7);

    const auto store = LocalStore::open(path);
    Database &db = *store->writer();
    EXPECT_EQ(schemaText(db), resourceText(u":/data/Synced.schema"_s));
    EXPECT_EQ(DatabaseMigrator::appliedIdentifiers(db), LocalStore::migrationIdentifiers());
    EXPECT_EQ(fixtureRows(db), before);
    // Everything that was there belongs to the own zone.
    EXPECT_EQ(rows(db, u"SELECT DISTINCT zone, zonePath IS NULL FROM note"_s), QStringList{u"|1"_s});
    EXPECT_EQ(rows(db, u"SELECT recordName, zone FROM pendingDelete ORDER BY recordName"_s),
              (QStringList{u"Note:0C0D6A4E-6E1B-4E7B-9C43-6E2A2B1A9F10|"_s,
                           u"NoteMeta:0C0D6A4E-6E1B-4E7B-9C43-6E2A2B1A9F10|"_s}));
    // Counts cannot be negative, so a sum of zero means both tables are empty.
    EXPECT_EQ(countRows(*store, u"SELECT COUNT(*) FROM attachment"_s) + countRows(*store, u"SELECT COUNT(*) FROM sharedFolder"_s), 0);
    // The notes are found through the table rebuilt from the rows.
    EXPECT_EQ(store->read([](DatabaseConnection &c) { return LocalStore::search(c, u"pantry"_s, 10); }).size(), 1);

    // Opening again applies nothing and changes nothing.
    const QString schema = schemaText(db);
    const QStringList after = fixtureRows(db);
    const auto again = LocalStore::open(path);
    EXPECT_EQ(schemaText(*again->writer()), schema);
    EXPECT_EQ(fixtureRows(*again->writer()), after);
    EXPECT_EQ(DatabaseMigrator::appliedIdentifiers(*again->writer()), LocalStore::migrationIdentifiers());
}

// Each step commits on its own: those before the failure stay recorded, the failed one is rolled
// back whole, and the next open carries on from there.
TEST_F(LocalStoreSchema, FailedMigrationKeepsWhatCameBeforeAndIsRetried)
{
    // A stray table in the way of the sharing step.
    writeV1Fixture(u"CREATE TABLE pendingDelete2 (stray TEXT);"_s);
    const QStringList before = fixtureRows(*Database::open(path));
    // Written out instead of using EXPECT_THROW because the error's code is checked too.
    try {
        LocalStore::open(path);
        ADD_FAILURE() << "the sharing step ran over the stray table";
    } catch (const DatabaseError &error) {
        EXPECT_EQ(error.primaryCode(), SQLITE_ERROR);
    }
    {
        // The block closes this connection before the store is opened again.
        auto db = Database::open(path);
        EXPECT_EQ(DatabaseMigrator::appliedIdentifiers(*db), (QStringList{u"v1"_s, u"v2-attachments"_s}));
        EXPECT_EQ(fixtureRows(*db), before);
        // Nothing of the failed step stayed: no zone column yet.
        EXPECT_THROW(rows(*db, u"SELECT zone FROM note"_s), DatabaseError);
        // Removes the obstacle, so the same step can succeed on the second try.
        db->write([](DatabaseConnection &c) { c.execute(u"DROP TABLE pendingDelete2"_s); });
    }
    const auto store = LocalStore::open(path);
    EXPECT_EQ(DatabaseMigrator::appliedIdentifiers(*store->writer()), LocalStore::migrationIdentifiers());
    EXPECT_EQ(fixtureRows(*store->writer()), before);
    EXPECT_EQ(schemaText(*store->writer()), resourceText(u":/data/Synced.schema"_s));
}

// The refused inserts run inside the same transaction as the others. SQLite undoes only the
// statement that broke a constraint, so the write can go on.
TEST_F(LocalStoreSchema, ConstraintsAndDefaults)
{
    const auto store = LocalStore::inMemory();
    store->write([](DatabaseConnection &db) {
        // The note ids A and B differ, so it is the repeated path alone that is refused.
        db.execute(u"INSERT INTO mirrorFile (noteID, relPath, mtime, size, hash) VALUES ('A', 'x.md', 1, 1, 'h')"_s);
        EXPECT_THROW(db.execute(u"INSERT INTO mirrorFile (noteID, relPath, mtime, size, hash) "
                                u"VALUES ('B', 'x.md', 1, 1, 'h')"_s),
                     DatabaseError);
        // The same record name may wait for deletion in two zones; only the pair of name and zone
        // must be unique.
        db.execute(u"INSERT INTO pendingDelete (recordName, zone) VALUES ('Note:A', '')"_s);
        db.execute(u"INSERT INTO pendingDelete (recordName, zone) VALUES ('Note:A', 'z|o')"_s);
        EXPECT_THROW(db.execute(u"INSERT INTO pendingDelete (recordName, zone) VALUES ('Note:A', 'z|o')"_s),
                     DatabaseError);
        db.execute(u"INSERT INTO sharedFolder (zone, mount, title, isOwner, modifiedAt) VALUES ('z|o', 'Shared/T', 'T', 0, 0)"_s);
        // Joining with a NULL would make the whole text NULL, so the result also shows that
        // participants defaults to an empty text.
        EXPECT_EQ(db.fetchValue<QString>(u"SELECT permission || '/' || needsUpload || '/' || participants FROM sharedFolder"_s),
                  u"readWrite/1/"_s);
        // A TEXT primary key takes no NULL (SQLite would let it without NOT NULL).
        EXPECT_THROW(db.execute(u"INSERT INTO setting (key, value, modifiedAt) VALUES (NULL, 'v', 0)"_s), DatabaseError);
    });
}

// The source lives in memory and the target's folders do not exist, so the backup has to create
// them and write a complete file that opens like any other store.
TEST_F(LocalStoreSchema, BackupCopiesEverythingIntoANewFolder)
{
    const auto store = LocalStore::inMemory();
    const QUuid id = QUuid::createUuid();
    store->createNote(u"# Kept\nin the copy"_s, std::nullopt, id, at(5));
    const QString copy = dir.file(u"backups/one/Synced copy.sqlite"_s);
    store->backup(copy);
    const auto restored = LocalStore::open(copy);
    EXPECT_EQ(restored->note(id), store->note(id));
    EXPECT_EQ(schemaText(*restored->writer()), resourceText(u":/data/Synced.schema"_s));
}

TEST_F(LocalStoreSchema, InMemoryStoresAreApart)
{
    const auto a = LocalStore::inMemory();
    const auto b = LocalStore::inMemory();
    a->createNote(u"only in a"_s, std::nullopt, QUuid::createUuid(), at(1));
    EXPECT_EQ(a->noteCount(), 1);
    EXPECT_EQ(b->noteCount(), 0);
}

TEST_F(LocalStoreSchema, UnopenableLocationsFail)
{
    // A plain file stands where the folder should be, so making the folder fails and the error is
    // a FileError.
    writeFile(dir.file(u"blocked"_s), "a file where a folder must go");
    EXPECT_THROW(LocalStore::open(dir.file(u"blocked/Synced.sqlite"_s)), FileError);
    // The file must have content: SQLite would take an empty one for a new database, but these
    // bytes lack its header.
    writeFile(dir.file(u"garbage.sqlite"_s), QByteArray(8192, 'x'));
    EXPECT_THROW(LocalStore::open(dir.file(u"garbage.sqlite"_s)), DatabaseError);
}

} // namespace

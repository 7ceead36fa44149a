// The database file, its schema and the ways in.
#include "Database/LocalStore.h"

#include "Database/BulkNoteWrites.h"

#include "Platform/DatabaseSchema.h"
#include "Platform/FileIO.h"

#include <QFileInfo>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

// The full-text table of the notes: titles and bodies, read from `note` by
// rowid. A row is indexed again only when its title or body changed, since
// record updates write every column.
FTS5Table noteSearchTable()
{
    FTS5Table table{u"noteSearch"_s, {{u"title"_s}, {u"body"_s}}, u"unicode61 remove_diacritics 2"_s, {}, u"note"_s};
    table.reindexOnlyChanges = true;
    return table;
}

// The schema in plain statements, as each migration first made it; a file's
// schema is never rebuilt because it differs.
void migrateV1(DatabaseConnection &db)
{
    db.execute(u"CREATE TABLE note (\n"
               u"  id TEXT NOT NULL PRIMARY KEY,\n"
               u"  relPath TEXT NOT NULL,\n"
               u"  title TEXT NOT NULL,\n"
               u"  preview TEXT NOT NULL DEFAULT '',\n"
               u"  body TEXT NOT NULL,\n"
               u"  createdAt DOUBLE NOT NULL,\n"
               u"  modifiedAt DOUBLE NOT NULL,\n"
               u"  contentHash TEXT NOT NULL,\n"
               u"  isTrashed BOOLEAN NOT NULL DEFAULT 0,\n"
               u"  isLocked BOOLEAN NOT NULL DEFAULT 0,\n"
               u"  baseBody TEXT,\n"
               u"  baseHash TEXT,\n"
               u"  systemFields BLOB,\n"
               u"  needsUpload BOOLEAN NOT NULL DEFAULT 0\n"
               u")"_s);
    db.execute(u"CREATE INDEX note_on_modifiedAt ON note(modifiedAt)"_s);
    db.execute(u"CREATE INDEX note_on_needsUpload ON note(needsUpload)"_s);
    db.execute(u"CREATE TABLE noteMeta (\n"
               u"  noteID TEXT NOT NULL PRIMARY KEY,\n"
               u"  pinned BOOLEAN NOT NULL DEFAULT 0,\n"
               u"  favorite BOOLEAN NOT NULL DEFAULT 0,\n"
               u"  pinnedModifiedAt DOUBLE NOT NULL,\n"
               u"  favoriteModifiedAt DOUBLE NOT NULL,\n"
               u"  systemFields BLOB,\n"
               u"  needsUpload BOOLEAN NOT NULL DEFAULT 0\n"
               u")"_s);
    db.execute(u"CREATE TABLE setting (\n"
               u"  key TEXT NOT NULL PRIMARY KEY,\n"
               u"  value TEXT NOT NULL,\n"
               u"  modifiedAt DOUBLE NOT NULL,\n"
               u"  systemFields BLOB,\n"
               u"  needsUpload BOOLEAN NOT NULL DEFAULT 0\n"
               u")"_s);
    db.execute(u"CREATE TABLE syncState (\n"
               u"  key TEXT NOT NULL PRIMARY KEY,\n"
               u"  blob BLOB\n"
               u")"_s);
    db.execute(u"CREATE TABLE noteVersion (\n"
               u"  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
               u"  noteID TEXT NOT NULL,\n"
               u"  body TEXT NOT NULL,\n"
               u"  savedAt DOUBLE NOT NULL\n"
               u")"_s);
    db.execute(u"CREATE INDEX noteVersion_on_noteID ON noteVersion(noteID)"_s);
    db.execute(u"CREATE TABLE pendingDelete (\n"
               u"  recordName TEXT NOT NULL PRIMARY KEY,\n"
               u"  systemFields BLOB\n"
               u")"_s);
    db.execute(u"CREATE TABLE mirrorFile (\n"
               u"  noteID TEXT NOT NULL PRIMARY KEY,\n"
               u"  relPath TEXT NOT NULL UNIQUE,\n"
               u"  fileID INTEGER,\n"
               u"  mtime DOUBLE NOT NULL,\n"
               u"  size INTEGER NOT NULL,\n"
               u"  hash TEXT NOT NULL\n"
               u")"_s);
    noteSearchTable().create(db);
}

void migrateV2(DatabaseConnection &db)
{
    db.execute(u"CREATE TABLE attachment (\n"
               u"  relPath TEXT NOT NULL PRIMARY KEY,\n"
               u"  hash TEXT NOT NULL,\n"
               u"  systemFields BLOB,\n"
               u"  needsUpload BOOLEAN NOT NULL DEFAULT 0\n"
               u")"_s);
}

// The trash flag the server holds for a note, beside its text: a refused
// change of a read-only shared note goes back to it.
void migrateBaseTrashed(DatabaseConnection &db)
{
    db.execute(u"ALTER TABLE note ADD COLUMN baseTrashed BOOLEAN"_s);
}

// The conflict count runs after every save; without this index it walks
// every note's body to reach the title and path behind it.
void migrateConflictNames(DatabaseConnection &db)
{
    db.execute(u"CREATE INDEX note_on_conflictNames ON note(isTrashed, title, relPath)"_s);
}

// The folder mirror compares every note's path and hash with its file's
// after each change: from this index, without reading any note's body.
void migrateMirrorHeads(DatabaseConnection &db)
{
    db.execute(u"CREATE INDEX note_on_mirrorHeads ON note(id, relPath, contentHash)"_s);
}

// The conflict count runs after every save: an index of only the conflict
// copies makes it as long as their number, not the library's. Its condition
// is the count's own, word for word, or SQLite will not use it.
void migrateConflictRows(DatabaseConnection &db)
{
    db.execute(u"DROP INDEX IF EXISTS note_on_conflictNames"_s);
    db.execute(u"CREATE INDEX note_on_conflictRows ON note(isTrashed, title, relPath)"
               u" WHERE isTrashed = 0 AND (title LIKE '%(conflict,%' OR relPath LIKE '%(conflict,%')"_s);
}

// Every send asks whether any note lies in a shared folder's zone: from the
// few that do, rather than past every note's body to the zone behind it.
void migrateSharedZone(DatabaseConnection &db)
{
    db.execute(u"CREATE INDEX note_on_sharedZone ON note(zone) WHERE zone != ''"_s);
}

// Counts every change the folder mirror compares: of a note's id, path or
// hash, and of any mirror row. A pass that finds both counts where it left
// them knows its rows and its last comparison still hold, without reading
// every row and note again. Triggers, so every connection's writes count.
void migrateMirrorChanges(DatabaseConnection &db)
{
    db.execute(u"CREATE TABLE mirrorChange (\n"
               u"  notes INTEGER NOT NULL,\n"
               u"  files INTEGER NOT NULL\n"
               u")"_s);
    db.execute(u"INSERT INTO mirrorChange (notes, files) VALUES (0, 0)"_s);
    const QString notes = u"BEGIN UPDATE mirrorChange SET notes = notes + 1; END"_s;
    const QString files = u"BEGIN UPDATE mirrorChange SET files = files + 1; END"_s;
    db.execute(u"CREATE TRIGGER mirrorChange_noteInsert AFTER INSERT ON note "_s + notes);
    db.execute(u"CREATE TRIGGER mirrorChange_noteDelete AFTER DELETE ON note "_s + notes);
    db.execute(u"CREATE TRIGGER mirrorChange_noteUpdate AFTER UPDATE ON note WHEN old.id IS NOT new.id"
               u" OR old.relPath IS NOT new.relPath OR old.contentHash IS NOT new.contentHash "_s
               + notes);
    db.execute(u"CREATE TRIGGER mirrorChange_fileInsert AFTER INSERT ON mirrorFile "_s + files);
    db.execute(u"CREATE TRIGGER mirrorChange_fileDelete AFTER DELETE ON mirrorFile "_s + files);
    db.execute(u"CREATE TRIGGER mirrorChange_fileUpdate AFTER UPDATE ON mirrorFile "_s + files);
}

void migrateV3(DatabaseConnection &db)
{
    db.execute(u"ALTER TABLE note ADD COLUMN zone TEXT NOT NULL DEFAULT ''"_s);
    db.execute(u"ALTER TABLE note ADD COLUMN zonePath TEXT"_s);
    db.execute(u"ALTER TABLE attachment ADD COLUMN zone TEXT NOT NULL DEFAULT ''"_s);
    // Pending deletions gain a zone in their key: every one queued before
    // addresses the own zone.
    db.execute(u"CREATE TABLE pendingDelete2 (\n"
               u"  recordName TEXT NOT NULL,\n"
               u"  zone TEXT NOT NULL DEFAULT '',\n"
               u"  systemFields BLOB,\n"
               u"  PRIMARY KEY (recordName, zone)\n"
               u")"_s);
    db.execute(
        u"INSERT INTO pendingDelete2 (recordName, zone, systemFields) SELECT recordName, '', systemFields FROM pendingDelete"_s);
    db.execute(u"DROP TABLE pendingDelete"_s);
    db.execute(u"ALTER TABLE pendingDelete2 RENAME TO pendingDelete"_s);
    db.execute(u"CREATE TABLE sharedFolder (\n"
               u"  zone TEXT NOT NULL PRIMARY KEY,\n"
               u"  mount TEXT NOT NULL,\n"
               u"  title TEXT NOT NULL,\n"
               u"  isOwner BOOLEAN NOT NULL,\n"
               u"  permission TEXT NOT NULL DEFAULT 'readWrite',\n"
               u"  participants TEXT NOT NULL DEFAULT '',\n"
               u"  modifiedAt DOUBLE NOT NULL,\n"
               u"  systemFields BLOB,\n"
               u"  needsUpload BOOLEAN NOT NULL DEFAULT 1\n"
               u")"_s);
}

} // namespace

const QStringList &LocalStore::migrationIdentifiers()
{
    static const QStringList identifiers = {u"v1"_s, u"v2-attachments"_s, u"v3-sharing"_s, u"v4-base-trashed"_s,
                                              u"v5-conflict-names"_s, u"v6-mirror-heads"_s,
                                              u"v7-conflict-rows"_s, u"v8-shared-zone"_s, u"v9-mirror-changes"_s};
    return identifiers;
}

DatabaseConfiguration LocalStore::configuration()
{
    DatabaseConfiguration configuration;
    configuration.prepareConnection = [](DatabaseConnection &db) {
        // Text taken out (a note that was locked, a version pruned) must not
        // stay readable in the file's free pages.
        db.execute(u"PRAGMA secure_delete = ON"_s);
    };
    // Reading the columns after a note's body walks the body's overflow
    // pages: mapped pages spare a system call and a copy each. Only the
    // writer maps the file: a reader drops its whole mapping whenever the
    // log moved on since its last read, so after every write its next read
    // faulted each page in again (a send round's slices paid that 500 times).
    configuration.prepareWriter = [](DatabaseConnection &db) { db.execute(u"PRAGMA mmap_size = 268435456"_s); };
    // A first sync writes every text two or three times, to the log and then
    // to the file, and each copy of the log waits for the disk twice: the
    // copies run beside the sync's writes instead of stopping them, from
    // the length at which SQLite would copy (1000 pages).
    configuration.copyLogBesideAt = 1000;
    return configuration;
}

LocalStore::LocalStore(std::shared_ptr<Database> writer) : m_writer(std::move(writer))
{
    DatabaseMigrator migrator;
    const QStringList &ids = migrationIdentifiers();
    migrator.registerMigration(ids[0], migrateV1);
    migrator.registerMigration(ids[1], migrateV2);
    migrator.registerMigration(ids[2], migrateV3);
    migrator.registerMigration(ids[3], migrateBaseTrashed);
    migrator.registerMigration(ids[4], migrateConflictNames);
    migrator.registerMigration(ids[5], migrateMirrorHeads);
    migrator.registerMigration(ids[6], migrateConflictRows);
    migrator.registerMigration(ids[7], migrateSharedZone);
    migrator.registerMigration(ids[8], migrateMirrorChanges);
    migrator.migrate(*m_writer);
}

std::shared_ptr<LocalStore> LocalStore::open(const QString &path)
{
    FileIO::createDirectory(QFileInfo(path).absolutePath());
    return std::make_shared<LocalStore>(Database::open(path, configuration()));
}

std::shared_ptr<LocalStore> LocalStore::inMemory()
{
    return std::make_shared<LocalStore>(Database::inMemory(configuration()));
}

void LocalStore::backup(const QString &path) const
{
    FileIO::createDirectory(QFileInfo(path).absolutePath());
    DatabaseConfiguration single = configuration();
    single.maximumReaders = 0;
    const auto destination = Database::open(path, std::move(single));
    m_writer->backup(*destination);
}

void LocalStore::purgeDeletedText() const
{
    // A deleted row's words stay in the full-text table's older segments
    // until they are merged: merging everything drops them, secure_delete
    // blanks the freed pages, and the checkpoint leaves no old copy in the log.
    m_writer->write([](DatabaseConnection &db) { db.execute(u"INSERT INTO noteSearch (noteSearch) VALUES ('optimize')"_s); });
    m_writer->checkpoint();
}

void BulkNoteWrites::run(DatabaseConnection &db, const std::function<void()> &write)
{
    const qint64 cacheBefore = db.fetchValue<qint64>(u"PRAGMA cache_size"_s).value_or(-2000);
    // Not part of the transaction: back whatever way the write ends.
    struct Cache {
        DatabaseConnection &db;
        qint64 size;
        ~Cache()
        {
            try {
                db.execute(u"PRAGMA cache_size = "_s + QString::number(size));
            } catch (const DatabaseError &) {
            }
        }
    } cache{db, cacheBefore};
    db.execute(u"PRAGMA cache_size = -32768"_s);

    // The index's own settings, each with the value FTS5 takes when the
    // table holds none:
    // - 'automerge' 0 leaves merging to FTS5's crisis merge, at 16 segments
    //   a level;
    // - 'hashsize' 16 MB holds a whole page's terms in memory, so that the
    //   page's one statement writes one segment rather than one a megabyte.
    struct Setting {
        QString name;
        qint64 during;
        qint64 usual;
    };
    const Setting settings[] = {{u"automerge"_s, 0, 4}, {u"hashsize"_s, 16 << 20, 1 << 20}};
    const QString table = noteSearchTable().name;
    const QString set = u"INSERT INTO "_s + table + u" ("_s + table + u", rank) VALUES (?, ?)"_s;
    const QString stored = u"SELECT v FROM "_s + table + u"_config WHERE k = ?"_s;
    std::optional<qint64> before[std::size(settings)];
    for (std::size_t i = 0; i < std::size(settings); ++i) {
        before[i] = db.fetchValue<qint64>(stored, settings[i].name);
        db.execute(set, settings[i].name, settings[i].during);
    }
    write();
    // The rows of settings the table did not hold go again, so that the file
    // is as it was.
    for (std::size_t i = 0; i < std::size(settings); ++i) {
        db.execute(set, settings[i].name, before[i].value_or(settings[i].usual));
        if (!before[i]) db.execute(u"DELETE FROM "_s + table + u"_config WHERE k = ?"_s, settings[i].name);
    }
}

} // namespace wenk

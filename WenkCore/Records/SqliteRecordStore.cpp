/*
 * Stores zones, records, assets, members, usage and accounts in SQLite tables, sealing encrypted
 * values and asset bytes before they are written. Both write and read wrap a connection in a
 * SqliteTransaction that lives for one call and hand it to the caller's block. Records go in
 * through sealRecordRow and come back through openRecordRow, which must agree on key and seal
 * context. An absent row is reported as an empty optional, while data that cannot be sealed,
 * opened or parsed throws DatabaseError.
 */
#include "Records/SqliteRecordStore.h"

#include "Platform/Database.h"
#include "Platform/Seal.h"
#include "Records/JsonReader.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

// The constructor runs this script each time a store is made, so each statement must do nothing
// when its table or index is already there. For the same reason, editing a column here does not
// change an existing table. In record, a NULL plain marks an entry without a record, and a NULL
// sealed means there were no encrypted values.
const QString schema = uR"(
CREATE TABLE IF NOT EXISTS zone(
  owner TEXT NOT NULL, name TEXT NOT NULL,
  counter INTEGER NOT NULL DEFAULT 0, epoch INTEGER NOT NULL DEFAULT 0,
  deleted INTEGER NOT NULL DEFAULT 0, reason TEXT NOT NULL DEFAULT '',
  PRIMARY KEY(owner, name)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS record(
  owner TEXT NOT NULL, zone TEXT NOT NULL, name TEXT NOT NULL,
  type TEXT NOT NULL, seq INTEGER NOT NULL, plain BLOB, sealed BLOB,
  PRIMARY KEY(owner, zone, name));
CREATE INDEX IF NOT EXISTS recordSeq ON record(owner, zone, seq);
CREATE TABLE IF NOT EXISTS assetRef(
  digest TEXT NOT NULL, owner TEXT NOT NULL, zone TEXT NOT NULL, name TEXT NOT NULL,
  PRIMARY KEY(digest, owner, zone, name)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS assetRefRecord ON assetRef(owner, zone, name);
CREATE TABLE IF NOT EXISTS asset(
  digest TEXT PRIMARY KEY, size INTEGER NOT NULL, sealed BLOB NOT NULL, uploader TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS member(
  owner TEXT NOT NULL, zone TEXT NOT NULL, user TEXT NOT NULL,
  permission TEXT NOT NULL, status TEXT NOT NULL, secretHash BLOB,
  PRIMARY KEY(owner, zone, user)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS memberUser ON member(user);
CREATE TABLE IF NOT EXISTS usage(user TEXT PRIMARY KEY, bytes INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS account(
  name TEXT PRIMARY KEY, keyHash BLOB NOT NULL UNIQUE, expiresMs INTEGER,
  quota INTEGER NOT NULL DEFAULT 0, revoked INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS accountEmail(
  email TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE) WITHOUT ROWID;
)"_s;

// Holds only references to the connection and to the store's key, so a block must not keep it
// after write or read returns.
class SqliteTransaction : public RecordTransaction {
public:
    SqliteTransaction(DatabaseConnection &db, const QByteArray &key) : m_db(db), m_key(key) {}

    std::optional<ZoneState> zone(const ZoneId &zone) override
    {
        // A deleted zone keeps its row and is returned with its flag set. Nothing comes back only
        // when the zone was never created.
        auto rows = m_db.query(u"SELECT counter, epoch, deleted, reason FROM zone WHERE owner = ? AND name = ?"_s,
                               zone.owner, zone.name);
        if (!rows.next()) return std::nullopt;
        return ZoneState{rows.integer(0), rows.integer(1), rows.integer(2) != 0, rows.text(3)};
    }

    void createZone(const ZoneId &zone) override
    {
        // Creating a deleted zone again clears the flag and leaves counter, epoch and reason
        // alone. A zone deleted at counter 7 comes back at 7, so its next change is 8 and not a
        // number that was already given out.
        m_db.execute(u"INSERT INTO zone(owner, name) VALUES(?, ?) "
                     "ON CONFLICT(owner, name) DO UPDATE SET deleted = 0"_s,
                     zone.owner, zone.name);
    }

    qint64 takeChange(const ZoneId &zone) override
    {
        // Raising and reading the counter in one statement gives each change its own number: a new
        // zone's first is 1, and a zone at 4 gives 5. The deleted flag is not looked at here.
        const auto next = m_db.fetchValue<qint64>(
            u"UPDATE zone SET counter = counter + 1 WHERE owner = ? AND name = ? RETURNING counter"_s, zone.owner,
            zone.name);
        if (!next) throw DatabaseError(0, u"no such zone"_s);
        return *next;
    }

    void deleteZone(const ZoneId &zone, const QString &reason) override
    {
        // The row stays as a marker that carries the reason. The epoch rises on each call, also
        // when the zone is already deleted.
        m_db.execute(u"UPDATE zone SET deleted = 1, reason = ?, epoch = epoch + 1 WHERE owner = ? AND name = ?"_s,
                     reason, zone.owner, zone.name);
        // The schema declares no foreign keys, so nothing cascades and each table that hangs on
        // the zone is cleared by hand. A new table of this kind needs its own line here. Asset
        // rows and usage are left as they are.
        m_db.execute(u"DELETE FROM record WHERE owner = ? AND zone = ?"_s, zone.owner, zone.name);
        m_db.execute(u"DELETE FROM assetRef WHERE owner = ? AND zone = ?"_s, zone.owner, zone.name);
        m_db.execute(u"DELETE FROM member WHERE owner = ? AND zone = ?"_s, zone.owner, zone.name);
    }

    QList<ZoneId> ownedZones(const QString &owner) override
    {
        QList<ZoneId> zones;
        // The flag is not part of the condition, so deleted zones are listed too.
        auto rows = m_db.query(u"SELECT name FROM zone WHERE owner = ? ORDER BY name"_s, owner);
        while (rows.next()) zones.append({rows.text(0), owner});
        return zones;
    }

    std::optional<RecordEntry> entry(const ZoneId &zone, const QString &name) override
    {
        auto rows = m_db.query(
            u"SELECT name, type, seq, plain, sealed FROM record WHERE owner = ? AND zone = ? AND name = ?"_s,
            zone.owner, zone.name, name);
        // No row gives nothing, whereas a row with a NULL plain gives an entry whose record is
        // empty.
        if (!rows.next()) return std::nullopt;
        return readEntry(zone, rows);
    }

    void putEntry(const ZoneId &zone, const RecordEntry &entry) override
    {
        // Sealing comes first, so a failure throws before either table has been touched.
        const StoredRecordRow row = sealRecordRow(m_key, zone, entry);
        // The upsert keeps one row for each name and moves it to its new seq, so entriesAfter
        // shows a record once, at its latest change.
        m_db.execute(u"INSERT INTO record(owner, zone, name, type, seq, plain, sealed) VALUES(?, ?, ?, ?, ?, ?, ?) "
                     "ON CONFLICT(owner, zone, name) DO UPDATE SET type = excluded.type, seq = excluded.seq, "
                     "plain = excluded.plain, sealed = excluded.sealed"_s,
                     zone.owner, zone.name, entry.name, entry.type, entry.seq, row.plain, row.sealed);
        // References are rebuilt from nothing: without this delete, an asset the record has
        // dropped would still count as named by it. An entry without a record ends up with no
        // references. The inserts below need each digest once, because a repeat would break the
        // primary key.
        m_db.execute(u"DELETE FROM assetRef WHERE owner = ? AND zone = ? AND name = ?"_s, zone.owner, zone.name,
                     entry.name);
        if (entry.record)
            for (const QString &digest : entry.record->assetDigests())
                m_db.execute(u"INSERT INTO assetRef(digest, owner, zone, name) VALUES(?, ?, ?, ?)"_s, digest,
                             zone.owner, zone.name, entry.name);
    }

    QList<RecordEntry> entriesAfter(const ZoneId &zone, qint64 after, int limit) override
    {
        QList<RecordEntry> entries;
        // The bound is exclusive, so the last seq of one page is the `after` of the next. With
        // seqs 10, 11, 14 and 20, after 10 and limit 2 gives 11 and 14, and the next call passes
        // 14. Entries without a record are included.
        auto rows = m_db.query(u"SELECT name, type, seq, plain, sealed FROM record "
                               "WHERE owner = ? AND zone = ? AND seq > ? ORDER BY seq LIMIT ?"_s,
                               zone.owner, zone.name, after, limit);
        while (rows.next()) entries.append(readEntry(zone, rows));
        return entries;
    }

    QList<ZoneMember> members(const ZoneId &zone) override
    {
        QList<ZoneMember> members;
        auto rows = m_db.query(u"SELECT user, permission, status, secretHash FROM member "
                               "WHERE owner = ? AND zone = ? ORDER BY user"_s,
                               zone.owner, zone.name);
        while (rows.next()) members.append({rows.text(0), rows.text(1), rows.text(2), rows.blob(3)});
        return members;
    }

    void putMember(const ZoneId &zone, const ZoneMember &member) override
    {
        // The whole row is replaced, so a caller that changes only the status must pass the
        // permission and secretHash along as well.
        m_db.execute(u"INSERT OR REPLACE INTO member(owner, zone, user, permission, status, secretHash) "
                     "VALUES(?, ?, ?, ?, ?, ?)"_s,
                     zone.owner, zone.name, member.user, member.permission, member.status, member.secretHash);
    }

    void removeMember(const ZoneId &zone, const QString &user) override
    {
        m_db.execute(u"DELETE FROM member WHERE owner = ? AND zone = ? AND user = ?"_s, zone.owner, zone.name, user);
    }

    QList<ZoneId> memberZones(const QString &user) override
    {
        QList<ZoneId> zones;
        // ZoneId takes the name first and the owner second, hence the swapped column numbers
        // below.
        auto rows = m_db.query(u"SELECT owner, zone FROM member WHERE user = ? ORDER BY owner, zone"_s, user);
        while (rows.next()) zones.append({rows.text(1), rows.text(0)});
        return zones;
    }

    bool hasAsset(const QString &digest) override
    {
        // Selecting a constant answers the question without fetching the sealed bytes.
        return m_db.fetchValue<qint64>(u"SELECT 1 FROM asset WHERE digest = ?"_s, digest).has_value();
    }

    void putAsset(const QString &digest, const QByteArray &bytes, const QString &uploader) override
    {
        const auto sealed = Seal::seal(m_key, bytes, assetSealContext(digest));
        if (!sealed) throw DatabaseError(0, u"an asset could not be sealed"_s);
        // A digest that is already stored keeps its first row, uploader included. The size is that
        // of the bytes before sealing.
        m_db.execute(u"INSERT OR IGNORE INTO asset(digest, size, sealed, uploader) VALUES(?, ?, ?, ?)"_s, digest,
                     bytes.size(), *sealed, uploader);
    }

    std::optional<QByteArray> asset(const QString &digest) override
    {
        const auto sealed = m_db.fetchValue<QByteArray>(u"SELECT sealed FROM asset WHERE digest = ?"_s, digest);
        if (!sealed) return std::nullopt;
        auto bytes = Seal::open(m_key, *sealed, assetSealContext(digest));
        // A missing asset is an ordinary empty answer, but one that is there and does not open is
        // an error and must not look like a missing one.
        if (!bytes) throw DatabaseError(0, u"a stored asset does not open under the server's key"_s);
        return bytes;
    }

    QList<ZoneId> zonesNaming(const QString &digest) override
    {
        QList<ZoneId> zones;
        // Several records of one zone may name the same digest, and DISTINCT reduces them to one
        // zone.
        auto rows = m_db.query(u"SELECT DISTINCT owner, zone FROM assetRef WHERE digest = ?"_s, digest);
        while (rows.next()) zones.append({rows.text(1), rows.text(0)});
        return zones;
    }

    qint64 usage(const QString &user) override
    {
        return m_db.fetchValue<qint64>(u"SELECT bytes FROM usage WHERE user = ?"_s, user).value_or(0);
    }

    void addUsage(const QString &user, qint64 bytes) override
    {
        // The total never drops below zero: 100 with -150 added becomes 0. The raw amount is bound
        // a second time for the update, because excluded.bytes is already clamped and would turn
        // each decrease into 0.
        m_db.execute(u"INSERT INTO usage(user, bytes) VALUES(?, max(?, 0)) "
                     "ON CONFLICT(user) DO UPDATE SET bytes = max(bytes + ?, 0)"_s,
                     user, bytes, bytes);
    }

    // The column is qualified because both joined tables have a name.
    std::optional<UserAccount> user(const QString &name) override { return findUser(u"account.name"_s, name); }

    std::optional<UserAccount> userByKeyHash(const QByteArray &keyHash) override
    {
        return findUser(u"keyHash"_s, keyHash);
    }

    std::optional<UserAccount> userByEmail(const QString &email) override { return findUser(u"email"_s, email); }

    void putUser(const UserAccount &account) override
    {
        m_db.execute(u"INSERT OR REPLACE INTO account(name, keyHash, expiresMs, quota, revoked) VALUES(?, ?, ?, ?, ?)"_s,
                     account.name, account.keyHash, account.expiresMs, account.quota, account.revoked ? 1 : 0);
        // The address has its own table, so it is removed and written anew, and an account with an
        // empty address ends with no row there. The insert is a plain one, so an address that
        // another account holds is refused and not moved.
        m_db.execute(u"DELETE FROM accountEmail WHERE name = ?"_s, account.name);
        if (!account.email.isEmpty())
            m_db.execute(u"INSERT INTO accountEmail(email, name) VALUES(?, ?)"_s, account.email, account.name);
    }

    // Opens a savepoint that one call of keepSinceMark or undoSinceMark must close. It lets a
    // block give up part of its work and keep what came before.
    void mark() override { m_db.execute(u"SAVEPOINT request"_s); }
    void keepSinceMark() override { m_db.execute(u"RELEASE request"_s); }
    void undoSinceMark() override
    {
        m_db.execute(u"ROLLBACK TO request"_s);
        // ROLLBACK TO undoes the changes but leaves the savepoint open, so it has to be released
        // as well.
        m_db.execute(u"RELEASE request"_s);
    }

private:
    // Columns are read by position: a query that feeds this must select name, type, seq, plain and
    // sealed in that order.
    RecordEntry readEntry(const ZoneId &zone, DatabaseRows &rows)
    {
        RecordEntry entry{rows.text(0), rows.text(1), rows.integer(2), std::nullopt};
        if (rows.isNull(3)) return entry;
        entry.record = openRecordRow(m_key, zone, entry.name, rows.blob(3), rows.value<std::optional<QByteArray>>(4));
        return entry;
    }

    // The account whose column (a name of ours) holds the value.
    std::optional<UserAccount> findUser(const QString &column, const DatabaseValue &value)
    {
        // The column goes into the SQL text itself, so it must stay a constant of this class; the
        // value is bound. The left join keeps accounts without an address, whose email is NULL and
        // is given as an empty string.
        auto rows = m_db.query(u"SELECT account.name, keyHash, expiresMs, quota, revoked, email FROM account "
                               "LEFT JOIN accountEmail ON accountEmail.name = account.name WHERE "_s
                                   + column + u" = ?"_s,
                               value);
        if (!rows.next()) return std::nullopt;
        return UserAccount{rows.text(0), rows.blob(1), rows.value<std::optional<qint64>>(2), rows.integer(3),
                           rows.integer(4) != 0, rows.isNull(5) ? QString() : rows.text(5)};
    }

    DatabaseConnection &m_db;
    const QByteArray &m_key;
};

} // namespace

// Turns an entry into its two stored columns. An entry without a record leaves both empty, which
// readEntry reads back as such.
StoredRecordRow sealRecordRow(const QByteArray &key, const ZoneId &zone, const RecordEntry &entry)
{
    StoredRecordRow row;
    if (!entry.record) return row;
    // Set for every record, since a NULL here would mean that there is none.
    row.plain.emplace();
    entry.record->appendJson(*row.plain, false);
    if (!entry.record->encrypted.isEmpty()) {
        QByteArray open;
        ServerRecord::appendFieldsJson(open, entry.record->encrypted);
        row.sealed = Seal::seal(key, open, recordSealContext(zone, entry.name));
        // Wiped before the result is checked, so the plain values are also gone when sealing fails
        // and the next line throws.
        Seal::wipe(open);
        if (!row.sealed) throw DatabaseError(0, u"a record's values could not be sealed"_s);
    }
    return row;
}

// The reverse of sealRecordRow. Zone and name must be those the row was sealed with, or the sealed
// part does not open.
ServerRecord openRecordRow(const QByteArray &key, const ZoneId &zone, const QString &name, const QByteArray &plain,
                           const std::optional<QByteArray> &sealed)
{
    auto record = ServerRecord::fromJsonText(plain);
    if (record && sealed) {
        auto open = Seal::open(key, *sealed, recordSealContext(zone, name));
        if (!open) throw DatabaseError(0, u"a stored record does not open under the server's key"_s);
        JsonReader reader(*open);
        auto encrypted = ServerRecord::readFields(reader);
        // Bytes left over after the fields count as damage too. The record is reset here and the
        // throw comes later, so that the opened values are wiped first.
        if (!encrypted || !reader.finished()) record.reset();
        else record->encrypted = std::move(*encrypted);
        Seal::wipe(*open);
    }
    if (!record) throw DatabaseError(0, u"a stored record is damaged"_s);
    return *record;
}

// Opening needs the very same bytes, so a change to this layout would make the stored values
// unreadable. Owner a, zone b and record c give "record", a, b and c with a NUL between each.
QByteArray recordSealContext(const ZoneId &zone, const QString &name)
{
    // NUL cannot occur in names, so the parts cannot run into each other.
    return "record\0"_ba + zone.owner.toUtf8() + '\0' + zone.name.toUtf8() + '\0' + name.toUtf8();
}

// The prefix keeps assets and records apart under the one key. No zone is included, because one
// stored copy serves each zone that names the digest.
QByteArray assetSealContext(const QString &digest)
{
    return "asset\0"_ba + digest.toLatin1();
}

SqliteRecordStore::SqliteRecordStore(std::shared_ptr<Database> database, QByteArray key)
    : m_database(std::move(database)), m_key(std::move(key))
{
    m_database->write([](DatabaseConnection &db) { db.executeScript(schema); });
}

std::shared_ptr<SqliteRecordStore> SqliteRecordStore::open(const QString &path, const QByteArray &key, bool durable)
{
    // Checked before the database is opened, so a wrong key creates no file.
    if (key.size() != Seal::keySize) throw Error(u"The server's key must be 32 bytes."_s);
    DatabaseConfiguration configuration;
    configuration.foreignKeys = false;
    // SQLite keeps the synchronous setting per connection and not in the file, so it is set as a
    // connection is prepared.
    configuration.prepareConnection = [durable](DatabaseConnection &db) {
        db.execute(durable ? u"PRAGMA synchronous = FULL"_s : u"PRAGMA synchronous = NORMAL"_s);
    };
    return std::shared_ptr<SqliteRecordStore>(new SqliteRecordStore(Database::open(path, std::move(configuration)), key));
}

std::shared_ptr<SqliteRecordStore> SqliteRecordStore::inMemory()
{
    DatabaseConfiguration configuration;
    configuration.foreignKeys = false;
    auto key = Seal::randomBytes(Seal::keySize);
    if (!key) throw Error(u"No key could be made for the record store."_s);
    return std::shared_ptr<SqliteRecordStore>(
        new SqliteRecordStore(Database::inMemory(std::move(configuration)), *key));
}

void SqliteRecordStore::write(const std::function<void(RecordTransaction &)> &block)
{
    m_database->write([&](DatabaseConnection &db) {
        SqliteTransaction transaction(db, m_key);
        block(transaction);
    });
}

void SqliteRecordStore::read(const std::function<void(RecordTransaction &)> &block)
{
    // Reading uses the same transaction class, so a block given here must keep to the methods that
    // only query.
    m_database->read([&](DatabaseConnection &db) {
        SqliteTransaction transaction(db, m_key);
        block(transaction);
    });
}

QByteArray loadOrCreateKeyFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // Only a missing file leads to a new key. With any other failure an old key may exist, and
    // data sealed under it would not open with a fresh one. A symbolic link fails with a different
    // error and so ends in the throw further down.
    if (fd < 0 && errno == ENOENT) {
        auto key = Seal::randomBytes(Seal::keySize);
        if (!key) throw Error(u"No key could be made for the server."_s);
        // O_EXCL makes this fail if another process has created the file since the first open, so
        // its key is not overwritten.
        fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) throw Error(u"The server's key file could not be made: "_s + path);
        // The key must be on disk before anything is sealed with it. A short write counts as a
        // failure.
        const bool written = ::write(fd, key->constData(), size_t(key->size())) == key->size() && ::fsync(fd) == 0;
        ::close(fd);
        // A partial file left behind would fail the size check on the next start.
        if (!written) {
            ::unlink(native.constData());
            throw Error(u"The server's key file could not be written: "_s + path);
        }
        return *key;
    }
    if (fd < 0) throw Error(u"The server's key file could not be read: "_s + path);
    struct stat info {};
    // One spare byte: reading up to 33 must give exactly 32, so a file that grew after fstat is
    // refused too.
    QByteArray key(Seal::keySize + 1, Qt::Uninitialized);
    // The checks use the open descriptor, so they apply to the very file that is read. Mode 0600
    // masked with 077 gives 0 and passes, while 0640 leaves 040 and fails.
    const bool fine = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()
                      && (info.st_mode & 077) == 0 && info.st_size == Seal::keySize
                      && ::read(fd, key.data(), size_t(key.size())) == Seal::keySize;
    ::close(fd);
    if (!fine)
        throw Error(u"The server's key file must be a file of 32 bytes that only its owner may read: "_s + path);
    key.truncate(Seal::keySize);
    return key;
}

} // namespace wenk

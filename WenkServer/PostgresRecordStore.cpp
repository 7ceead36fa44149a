/*
 * Keeps zones, records, assets, members, usage and accounts in PostgreSQL through libpq. write()
 * and read() borrow a connection from a pool, begin a transaction and hand the caller's block a
 * PgTransaction, whose methods turn requests into SQL through run(). A write that changed
 * something notifies a channel, which listen() watches on a connection of its own, so processes
 * sharing the database hear of each other's changes. open() has to come first: it creates the
 * tables the rest relies on.
 */
#include "PostgresRecordStore.h"

#include "Records/SqliteRecordStore.h"

#include "Platform/Error.h"
#include "Platform/Seal.h"

#include <libpq-fe.h>

#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

// IF NOT EXISTS leaves present tables alone, so a column added here won't reach a database that
// already has the table. "user" is quoted because PostgreSQL reserves the word; queries must quote
// it too.
const char *schema = R"(
CREATE TABLE IF NOT EXISTS zone(
  owner TEXT NOT NULL, name TEXT NOT NULL,
  counter BIGINT NOT NULL DEFAULT 0, epoch BIGINT NOT NULL DEFAULT 0,
  deleted BOOLEAN NOT NULL DEFAULT false, reason TEXT NOT NULL DEFAULT '',
  PRIMARY KEY(owner, name));
CREATE TABLE IF NOT EXISTS record(
  owner TEXT NOT NULL, zone TEXT NOT NULL, name TEXT NOT NULL,
  type TEXT NOT NULL, seq BIGINT NOT NULL, plain BYTEA, sealed BYTEA,
  PRIMARY KEY(owner, zone, name));
CREATE INDEX IF NOT EXISTS recordSeq ON record(owner, zone, seq);
CREATE TABLE IF NOT EXISTS assetRef(
  digest TEXT NOT NULL, owner TEXT NOT NULL, zone TEXT NOT NULL, name TEXT NOT NULL,
  PRIMARY KEY(digest, owner, zone, name));
CREATE INDEX IF NOT EXISTS assetRefRecord ON assetRef(owner, zone, name);
CREATE TABLE IF NOT EXISTS asset(
  digest TEXT PRIMARY KEY, size BIGINT NOT NULL, sealed BYTEA NOT NULL, uploader TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS member(
  owner TEXT NOT NULL, zone TEXT NOT NULL, "user" TEXT NOT NULL,
  permission TEXT NOT NULL, status TEXT NOT NULL, secretHash BYTEA,
  PRIMARY KEY(owner, zone, "user"));
CREATE INDEX IF NOT EXISTS memberUser ON member("user");
CREATE TABLE IF NOT EXISTS usage("user" TEXT PRIMARY KEY, bytes BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS account(
  name TEXT PRIMARY KEY, keyHash BYTEA NOT NULL UNIQUE, expiresMs BIGINT,
  quota BIGINT NOT NULL DEFAULT 0, revoked BOOLEAN NOT NULL DEFAULT false);
CREATE TABLE IF NOT EXISTS accountEmail(
  email TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE);
)";

const char *channel = "wenk_changes";

class PgError : public Error {
public:
    using Error::Error;
};

// One parameter: text, or bytes sent as binary; none is NULL.
struct Param {
    std::optional<QByteArray> bytes;
    bool binary = false;
};
Param text(const QString &value) { return {value.toUtf8(), false}; }
Param number(qint64 value) { return {QByteArray::number(value), false}; }
Param blob(const std::optional<QByteArray> &value) { return {value, true}; }
Param flag(bool value) { return {value ? "true" : "false", false}; }

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// Sends one statement and returns its result, or throws PgError with the server's message;
// params[0] is $1. The pointers collected here lead into the params' own bytes, which must live
// until PQexecParams returns.
Result run(PGconn *c, const char *sql, const std::vector<Param> &params = {})
{
    std::vector<const char *> values;
    std::vector<int> lengths, formats;
    for (const Param &p : params) {
        values.push_back(p.bytes ? p.bytes->constData() : nullptr);
        lengths.push_back(p.bytes ? int(p.bytes->size()) : 0);
        formats.push_back(p.binary ? 1 : 0);
    }
    // No types are given, so the server infers them from the statement. The last 0 asks for
    // results as text, the form the readers below parse.
    Result result(PQexecParams(c, sql, int(params.size()), nullptr, values.data(), lengths.data(), formats.data(), 0),
                  &PQclear);
    const auto status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw PgError(u"PostgreSQL: "_s + QString::fromUtf8(PQerrorMessage(c)).trimmed());
    return result;
}

QString textAt(const Result &r, int row, int column)
{
    return QString::fromUtf8(PQgetvalue(r.get(), row, column));
}
// SQL NULL arrives as an empty string and reads as 0; where that matters, ask PQgetisnull first,
// as findUser() does for the expiry.
qint64 numberAt(const Result &r, int row, int column)
{
    return QByteArray(PQgetvalue(r.get(), row, column)).toLongLong();
}
bool flagAt(const Result &r, int row, int column)
{
    return PQgetvalue(r.get(), row, column)[0] == 't';
}
// NULL gives nullopt, while "\x" alone gives an empty array, so the two stay distinct. "\x4142"
// becomes the two bytes "AB".
std::optional<QByteArray> blobAt(const Result &r, int row, int column)
{
    if (PQgetisnull(r.get(), row, column)) return std::nullopt;
    const QByteArray hex(PQgetvalue(r.get(), row, column)); // "\x…"
    return QByteArray::fromHex(hex.mid(2));
}

PGconn *connect(const QByteArray &address)
{
    PGconn *c = PQconnectdb(address.constData());
    if (PQstatus(c) != CONNECTION_OK) {
        // Copied before PQfinish, which frees the message along with the connection.
        const QString message = QString::fromUtf8(PQerrorMessage(c)).trimmed();
        PQfinish(c);
        throw PgError(u"The PostgreSQL database could not be reached: "_s + message);
    }
    return c;
}

// Carries out requests on a borrowed connection; beginning and committing are left to write() and
// read(). The key is held by reference, so the object must not outlive the store's State.
class PgTransaction : public RecordTransaction {
public:
    PgTransaction(PGconn *c, const QByteArray &key, bool writing) : m_c(c), m_key(key), m_writing(writing) {}
    bool changed() const { return m_changed; }

    // Gives nullopt if the zone has no row, while a deleted zone comes back with its flag set.
    // Reads go without the lock because PostgreSQL refuses FOR UPDATE in a read-only transaction.
    std::optional<ZoneState> zone(const ZoneId &zone) override
    {
        // A write locks the zone's row: its saves and change numbers go one
        // transaction at a time, in commit order.
        const auto r = run(m_c,
                           m_writing ? "SELECT counter, epoch, deleted, reason FROM zone WHERE owner = $1 AND name = $2 FOR UPDATE"
                                     : "SELECT counter, epoch, deleted, reason FROM zone WHERE owner = $1 AND name = $2",
                           {text(zone.owner), text(zone.name)});
        if (PQntuples(r.get()) == 0) return std::nullopt;
        return ZoneState{numberAt(r, 0, 0), numberAt(r, 0, 1), flagAt(r, 0, 2), textAt(r, 0, 3)};
    }
    // For an existing zone only the deleted flag is cleared. Counter and epoch carry on: a zone
    // deleted at counter 7 and created again hands out 8 next.
    void createZone(const ZoneId &zone) override
    {
        run(m_c, "INSERT INTO zone(owner, name) VALUES($1, $2) ON CONFLICT(owner, name) DO UPDATE SET deleted = false",
            {text(zone.owner), text(zone.name)});
    }
    // Adds one and reads the new value in a single statement, so two writers can't get the same
    // number. A new zone starts at 0, so its first change is 1.
    qint64 takeChange(const ZoneId &zone) override
    {
        m_changed = true;
        const auto r = run(m_c, "UPDATE zone SET counter = counter + 1 WHERE owner = $1 AND name = $2 RETURNING counter",
                           {text(zone.owner), text(zone.name)});
        if (PQntuples(r.get()) == 0) throw PgError(u"no such zone"_s);
        return numberAt(r, 0, 0);
    }
    // Keeps the zone's row, marked deleted with a raised epoch, and removes its records, asset
    // references and members. The assets themselves stay, as other zones may name the same digest.
    void deleteZone(const ZoneId &zone, const QString &reason) override
    {
        m_changed = true;
        const std::vector<Param> z{text(zone.owner), text(zone.name)};
        run(m_c, "UPDATE zone SET deleted = true, reason = $3, epoch = epoch + 1 WHERE owner = $1 AND name = $2",
            {text(zone.owner), text(zone.name), text(reason)});
        run(m_c, "DELETE FROM record WHERE owner = $1 AND zone = $2", z);
        run(m_c, "DELETE FROM assetRef WHERE owner = $1 AND zone = $2", z);
        run(m_c, "DELETE FROM member WHERE owner = $1 AND zone = $2", z);
    }
    QList<ZoneId> ownedZones(const QString &owner) override
    {
        QList<ZoneId> zones;
        const auto r = run(m_c, "SELECT name FROM zone WHERE owner = $1 ORDER BY name", {text(owner)});
        for (int i = 0; i < PQntuples(r.get()); ++i) zones.append({textAt(r, i, 0), owner});
        return zones;
    }
    std::optional<RecordEntry> entry(const ZoneId &zone, const QString &name) override
    {
        const auto r = run(m_c, "SELECT name, type, seq, plain, sealed FROM record WHERE owner = $1 AND zone = $2 AND name = $3",
                           {text(zone.owner), text(zone.name), text(name)});
        if (PQntuples(r.get()) == 0) return std::nullopt;
        return readEntry(zone, r, 0);
    }
    // Inserts or replaces the row, then rebuilds its asset references from scratch, so digests
    // that only the former version named are dropped. An entry without a record ends up with none.
    void putEntry(const ZoneId &zone, const RecordEntry &entry) override
    {
        m_changed = true;
        const StoredRecordRow row = sealRecordRow(m_key, zone, entry);
        run(m_c,
            "INSERT INTO record(owner, zone, name, type, seq, plain, sealed) VALUES($1, $2, $3, $4, $5, $6, $7) "
            "ON CONFLICT(owner, zone, name) DO UPDATE SET type = excluded.type, seq = excluded.seq, "
            "plain = excluded.plain, sealed = excluded.sealed",
            {text(zone.owner), text(zone.name), text(entry.name), text(entry.type), number(entry.seq), blob(row.plain),
             blob(row.sealed)});
        run(m_c, "DELETE FROM assetRef WHERE owner = $1 AND zone = $2 AND name = $3",
            {text(zone.owner), text(zone.name), text(entry.name)});
        if (entry.record)
            for (const QString &digest : entry.record->assetDigests())
                run(m_c, "INSERT INTO assetRef(digest, owner, zone, name) VALUES($1, $2, $3, $4) ON CONFLICT DO NOTHING",
                    {text(digest), text(zone.owner), text(zone.name), text(entry.name)});
    }
    // Pages by change number, leaving out after itself: with 6, 7 and 9 stored, after 5 and limit
    // 2 gives 6 and 7, and passing 7 next gives 9.
    QList<RecordEntry> entriesAfter(const ZoneId &zone, qint64 after, int limit) override
    {
        QList<RecordEntry> entries;
        const auto r = run(m_c,
                           "SELECT name, type, seq, plain, sealed FROM record WHERE owner = $1 AND zone = $2 AND seq > $3 "
                           "ORDER BY seq LIMIT $4",
                           {text(zone.owner), text(zone.name), number(after), number(limit)});
        for (int i = 0; i < PQntuples(r.get()); ++i) entries.append(readEntry(zone, r, i));
        return entries;
    }
    QList<ZoneMember> members(const ZoneId &zone) override
    {
        QList<ZoneMember> members;
        const auto r = run(m_c,
                           "SELECT \"user\", permission, status, secretHash FROM member WHERE owner = $1 AND zone = $2 "
                           "ORDER BY \"user\"",
                           {text(zone.owner), text(zone.name)});
        for (int i = 0; i < PQntuples(r.get()); ++i)
            members.append({textAt(r, i, 0), textAt(r, i, 1), textAt(r, i, 2), blobAt(r, i, 3).value_or(QByteArray())});
        return members;
    }
    void putMember(const ZoneId &zone, const ZoneMember &member) override
    {
        m_changed = true;
        run(m_c,
            "INSERT INTO member(owner, zone, \"user\", permission, status, secretHash) VALUES($1, $2, $3, $4, $5, $6) "
            "ON CONFLICT(owner, zone, \"user\") DO UPDATE SET permission = excluded.permission, "
            "status = excluded.status, secretHash = excluded.secretHash",
            {text(zone.owner), text(zone.name), text(member.user), text(member.permission), text(member.status),
             blob(member.secretHash)});
    }
    void removeMember(const ZoneId &zone, const QString &user) override
    {
        m_changed = true;
        run(m_c, "DELETE FROM member WHERE owner = $1 AND zone = $2 AND \"user\" = $3",
            {text(zone.owner), text(zone.name), text(user)});
    }
    QList<ZoneId> memberZones(const QString &user) override
    {
        QList<ZoneId> zones;
        const auto r = run(m_c, "SELECT owner, zone FROM member WHERE \"user\" = $1 ORDER BY owner, zone", {text(user)});
        // ZoneId takes the name first but the query returns the owner first, hence column 1 before
        // column 0.
        for (int i = 0; i < PQntuples(r.get()); ++i) zones.append({textAt(r, i, 1), textAt(r, i, 0)});
        return zones;
    }
    bool hasAsset(const QString &digest) override
    {
        return PQntuples(run(m_c, "SELECT 1 FROM asset WHERE digest = $1", {text(digest)}).get()) > 0;
    }
    // Seals the bytes under a context made from the digest, which asset() must pass again to open
    // them. A digest already present keeps its first bytes and uploader; size is the length before
    // sealing.
    void putAsset(const QString &digest, const QByteArray &bytes, const QString &uploader) override
    {
        const auto sealed = Seal::seal(m_key, bytes, assetSealContext(digest));
        if (!sealed) throw PgError(u"an asset could not be sealed"_s);
        run(m_c, "INSERT INTO asset(digest, size, sealed, uploader) VALUES($1, $2, $3, $4) ON CONFLICT DO NOTHING",
            {text(digest), number(bytes.size()), blob(*sealed), text(uploader)});
    }
    std::optional<QByteArray> asset(const QString &digest) override
    {
        const auto r = run(m_c, "SELECT sealed FROM asset WHERE digest = $1", {text(digest)});
        if (PQntuples(r.get()) == 0) return std::nullopt;
        auto bytes = Seal::open(m_key, blobAt(r, 0, 0).value_or(QByteArray()), assetSealContext(digest));
        if (!bytes) throw PgError(u"a stored asset does not open under the server's key"_s);
        return bytes;
    }
    QList<ZoneId> zonesNaming(const QString &digest) override
    {
        QList<ZoneId> zones;
        const auto r = run(m_c, "SELECT DISTINCT owner, zone FROM assetRef WHERE digest = $1", {text(digest)});
        for (int i = 0; i < PQntuples(r.get()); ++i) zones.append({textAt(r, i, 1), textAt(r, i, 0)});
        return zones;
    }
    qint64 usage(const QString &user) override
    {
        const auto r = run(m_c, "SELECT bytes FROM usage WHERE \"user\" = $1", {text(user)});
        return PQntuples(r.get()) ? numberAt(r, 0, 0) : 0;
    }
    // Accepts negative amounts, and the total stops at 0: 10 stored and -25 added leaves 0.
    void addUsage(const QString &user, qint64 bytes) override
    {
        run(m_c,
            "INSERT INTO usage(\"user\", bytes) VALUES($1, greatest($2::bigint, 0)) "
            "ON CONFLICT(\"user\") DO UPDATE SET bytes = greatest(usage.bytes + $2::bigint, 0)",
            {text(user), number(bytes)});
    }
    std::optional<UserAccount> user(const QString &name) override
    {
        return findUser("account.name = $1", text(name));
    }
    std::optional<UserAccount> userByKeyHash(const QByteArray &keyHash) override
    {
        return findUser("keyHash = $1", blob(keyHash));
    }
    std::optional<UserAccount> userByEmail(const QString &email) override { return findUser("email = $1", text(email)); }
    // Deletes the old email row before adding the new one, so an empty email leaves none. An
    // address held by another account breaks the primary key and throws.
    void putUser(const UserAccount &a) override
    {
        run(m_c,
            "INSERT INTO account(name, keyHash, expiresMs, quota, revoked) VALUES($1, $2, $3, $4, $5) "
            "ON CONFLICT(name) DO UPDATE SET keyHash = excluded.keyHash, expiresMs = excluded.expiresMs, "
            "quota = excluded.quota, revoked = excluded.revoked",
            {text(a.name), blob(a.keyHash), a.expiresMs ? number(*a.expiresMs) : Param{}, number(a.quota), flag(a.revoked)});
        run(m_c, "DELETE FROM accountEmail WHERE name = $1", {text(a.name)});
        if (!a.email.isEmpty())
            run(m_c, "INSERT INTO accountEmail(email, name) VALUES($1, $2)", {text(a.email), text(a.name)});
    }
    // A failed statement makes PostgreSQL refuse further ones in the transaction. Going back to
    // this savepoint makes it usable again and keeps the work done before the mark.
    void mark() override { run(m_c, "SAVEPOINT request"); }
    void keepSinceMark() override { run(m_c, "RELEASE SAVEPOINT request"); }
    void undoSinceMark() override
    {
        run(m_c, "ROLLBACK TO SAVEPOINT request");
        // ROLLBACK TO leaves the savepoint itself in place, so it is released separately.
        run(m_c, "RELEASE SAVEPOINT request");
    }

private:
    // Expects the columns in the order name, type, seq, plain, sealed. A NULL plain column gives
    // an entry without a record, its other fields still filled in.
    RecordEntry readEntry(const ZoneId &zone, const Result &r, int row)
    {
        RecordEntry entry{textAt(r, row, 0), textAt(r, row, 1), numberAt(r, row, 2), std::nullopt};
        const auto plain = blobAt(r, row, 3);
        if (plain) entry.record = openRecordRow(m_key, zone, entry.name, *plain, blobAt(r, row, 4));
        return entry;
    }
    // The account the condition (a text of ours) picks.
    std::optional<UserAccount> findUser(const char *condition, const Param &value)
    {
        // The condition goes into the SQL as it is, so it must stay a literal; the value travels
        // as $1. The left join keeps accounts without an email, whose NULL reads as an empty
        // string. Name, key hash and email are each unique, so at most one row matches.
        const QByteArray sql = QByteArray("SELECT account.name, keyHash, expiresMs, quota, revoked, email FROM account "
                                          "LEFT JOIN accountEmail ON accountEmail.name = account.name WHERE ")
                               + condition;
        const auto r = run(m_c, sql.constData(), {value});
        if (PQntuples(r.get()) == 0) return std::nullopt;
        std::optional<qint64> expires;
        if (!PQgetisnull(r.get(), 0, 2)) expires = numberAt(r, 0, 2);
        return UserAccount{textAt(r, 0, 0), blobAt(r, 0, 1).value_or(QByteArray()), expires, numberAt(r, 0, 3),
                           flagAt(r, 0, 4), textAt(r, 0, 5)};
    }

    PGconn *m_c;
    const QByteArray &m_key;
    bool m_writing;
    bool m_changed = false;
};

} // namespace

// The connection pool and the listener's thread. lock guards idle and open; open counts idle,
// borrowed and still connecting connections, but not the listener's own.
struct PostgresRecordStore::State {
    QByteArray address;
    QByteArray key;
    std::mutex lock;
    std::condition_variable freed;
    std::vector<PGconn *> idle;
    int open = 0;
    int maximum = 16;
    std::thread listener;
    std::atomic<bool> stopping{false};

    // Reuses the connection returned last, else opens a new one, else waits. With 16 out, the
    // seventeenth caller blocks until give() makes room.
    PGconn *take()
    {
        std::unique_lock guard(lock);
        freed.wait(guard, [&] { return !idle.empty() || open < maximum; });
        if (!idle.empty()) {
            PGconn *c = idle.back();
            idle.pop_back();
            return c;
        }
        // The place is claimed before unlocking, so others can't pass the limit while this thread
        // connects, and a slow connection doesn't hold up give(). A failure hands the place back.
        ++open;
        guard.unlock();
        try {
            return connect(address);
        } catch (...) {
            std::lock_guard again(lock);
            --open;
            freed.notify_one();
            throw;
        }
    }
    // Takes back what take() handed out. A broken connection is closed and its place freed; either
    // way there is room for one waiter.
    void give(PGconn *c)
    {
        std::lock_guard guard(lock);
        if (PQstatus(c) == CONNECTION_OK) {
            idle.push_back(c);
        } else {
            PQfinish(c);
            --open;
        }
        freed.notify_one();
    }
};

PostgresRecordStore::PostgresRecordStore(std::unique_ptr<State> state) : d(std::move(state)) {}

// Waits for the thread to see the flag, about 200 ms or longer while onNotify runs, so onNotify
// must not call it. Calling it again does nothing.
void PostgresRecordStore::stopListening()
{
    d->stopping = true;
    if (d->listener.joinable()) d->listener.join();
}

PostgresRecordStore::~PostgresRecordStore()
{
    // The thread uses State, so it has to end before State is destroyed.
    stopListening();
    for (PGconn *c : d->idle) PQfinish(c);
}

std::shared_ptr<PostgresRecordStore> PostgresRecordStore::open(const QString &connection, const QByteArray &key)
{
    if (key.size() != Seal::keySize) throw PgError(u"The server's key must be 32 bytes."_s);
    auto state = std::make_unique<State>();
    state->address = connection.toUtf8();
    state->key = key;
    PGconn *c = state->take();
    try {
        // One process sets the schema up at a time.
        run(c, "SELECT pg_advisory_lock(4711)");
        // Several statements: the plain protocol, which has no parameters.
        Result script(PQexec(c, schema), &PQclear);
        if (PQresultStatus(script.get()) != PGRES_COMMAND_OK)
            throw PgError(u"PostgreSQL: "_s + QString::fromUtf8(PQerrorMessage(c)).trimmed());
        run(c, "SELECT pg_advisory_unlock(4711)");
    } catch (...) {
        // Closing the session also releases its advisory lock, so another process waiting to set
        // up can go on.
        PQfinish(c);
        throw;
    }
    state->give(c);
    return std::shared_ptr<PostgresRecordStore>(new PostgresRecordStore(std::move(state)));
}

// Commits what the block did, or rolls back and rethrows. After a deadlock or serialization
// failure the block runs again, up to four runs in all, so it must reset anything it collects
// outside the transaction.
void PostgresRecordStore::write(const std::function<void(RecordTransaction &)> &block)
{
    PGconn *c = d->take();
    for (int attempt = 0;; ++attempt) {
        try {
            run(c, "BEGIN");
            PgTransaction transaction(c, d->key, true);
            block(transaction);
            // Delivered to every listener after the commit; PostgreSQL folds
            // equal notifications of one transaction into one.
            if (transaction.changed()) run(c, (u"NOTIFY "_s + QLatin1StringView(channel)).toUtf8().constData());
            run(c, "COMMIT");
            break;
        } catch (const std::exception &error) {
            const QString message = QString::fromUtf8(error.what());
            Result rolledBack(PQexec(c, "ROLLBACK"), &PQclear);
            // A deadlock between two writers' zones: the loser tries again.
            const bool again = message.contains(u"deadlock"_s) || message.contains(u"could not serialize"_s);
            if (PQstatus(c) != CONNECTION_OK || attempt >= 3 || !again) {
                d->give(c);
                throw;
            }
        }
    }
    d->give(c);
}

// Repeatable read gives the block's queries one snapshot, so a zone's counter and its entries
// agree even while others commit. The server refuses a write made from such a block.
void PostgresRecordStore::read(const std::function<void(RecordTransaction &)> &block)
{
    PGconn *c = d->take();
    try {
        run(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
        PgTransaction transaction(c, d->key, false);
        block(transaction);
        run(c, "COMMIT");
    } catch (...) {
        Result failed(PQexec(c, "ROLLBACK"), &PQclear);
        d->give(c);
        throw;
    }
    d->give(c);
}

// Calls onNotify on the new thread after commits by other processes or this one. Call it once per
// store: assigning over a std::thread that was not joined ends the program.
void PostgresRecordStore::listen(std::function<void()> onNotify)
{
    PGconn *c = connect(d->address);
    run(c, (u"LISTEN "_s + QLatin1StringView(channel)).toUtf8().constData());
    d->listener = std::thread([this, c, onNotify = std::move(onNotify)] {
        while (!d->stopping) {
            pollfd descriptor{PQsocket(c), POLLIN, 0};
            // The time limit lets the loop check stopping even when nothing arrives.
            if (::poll(&descriptor, 1, 200) <= 0) continue;
            if (!PQconsumeInput(c)) break;
            bool any = false;
            // Drains what has arrived before calling onNotify: three notifications read together
            // cause one call.
            while (PGnotify *note = PQnotifies(c)) {
                any = true;
                PQfreemem(note);
            }
            if (any) onNotify();
        }
        PQfinish(c);
    });
}

} // namespace wenk

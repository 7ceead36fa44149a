/*
 * Runs SQL on one SQLite connection and turns each failure into a DatabaseError. A query leases a
 * prepared statement from the cache, binds its arguments and hands both to a DatabaseRows, whose
 * next() steps it and whose destructor gives it back. While a statement is prepared, the
 * authorizer callback notes the tables it touches; when it first runs, didRun() adds them to the
 * connection's tracked reads and pending changes. The rows refer to the connection and often to a
 * cached statement, so they must be gone before the connection is.
 */
#include "Platform/DatabaseConnection.h"

#include <sqlite3.h>

#include <utility>

namespace wenk {

using namespace Qt::StringLiterals;

namespace detail {

// A prepared statement with what its preparation told about it: the tables it
// reads and writes, and whether it changes the schema.
struct PreparedStatement {
    sqlite3_stmt *handle = nullptr;
    QString sql;
    QStringList columnNames; // filled on first lookup by name
    QSet<QString> reads;
    QSet<QString> writes;
    bool changesSchema = false;
    // Set by lease() and cleared by release(); while it is true the cache neither hands the
    // statement out again nor evicts it.
    bool inUse = false;

    PreparedStatement() = default;
    PreparedStatement(const PreparedStatement &) = delete;
    PreparedStatement &operator=(const PreparedStatement &) = delete;
    // Finalizing a null handle does nothing, so a statement whose preparation failed may be
    // destroyed like the others.
    ~PreparedStatement() { sqlite3_finalize(handle); }
};

} // namespace detail

using detail::PreparedStatement;

namespace {

// Statements made from varying text (such as "IN (?,?,?)" lists) must not
// grow the cache without bound.
constexpr std::size_t maximumCachedStatements = 64;

QString errorDescription(int code, const QString &message)
{
    return u"SQLite error "_s + QString::number(code) + u": "_s + message;
}

} // namespace

DatabaseError::DatabaseError(int code, const QString &message, const QString &sql)
    : Error(errorDescription(code, message)), m_code(code), m_message(message), m_sql(sql)
{
}

// Doubles inner quotes and wraps the name, so a"b becomes "a""b". The copy is needed because
// replace() edits in place.
QString quoteIdentifier(const QString &name)
{
    return u'"' + QString(name).replace(u'"', u"\"\""_s) + u'"';
}

// MARK: - Rows

DatabaseRows::DatabaseRows(DatabaseConnection &connection, PreparedStatement &statement,
                           std::unique_ptr<PreparedStatement> owned, DatabaseArguments arguments)
    : m_connection(connection), m_statement(statement), m_owned(std::move(owned)),
      m_arguments(std::move(arguments)), m_columnCount(sqlite3_column_count(statement.handle))
{
}

// The body runs before the members are destroyed, so a statement held by m_owned is reset before
// it is finalized.
DatabaseRows::~DatabaseRows()
{
    // Bound text points into m_arguments: clear the bindings before they go.
    m_connection.release(m_statement);
}

// Once the rows have ended or a step has failed, further calls return false without stepping:
// another sqlite3_step would start the statement over, and a write would happen twice. An error is
// thus thrown once only.
bool DatabaseRows::next()
{
    if (m_done) return false;
    // Tables count from the first step, before its outcome is known; a query that is prepared but
    // never stepped leaves no trace.
    if (!m_started) {
        m_started = true;
        m_connection.didRun(m_statement);
    }
    const int rc = sqlite3_step(m_statement.handle);
    if (rc == SQLITE_ROW) return true;
    m_done = true;
    if (rc == SQLITE_DONE) return false;
    m_connection.fail(m_statement.sql);
}

int DatabaseRows::columnCount() const
{
    return m_columnCount;
}

// The names are stored in the statement, so a cached one looks them up once for many queries.
// Comparison is case-sensitive, and of two columns with the same name the leftmost wins.
int DatabaseRows::columnIndex(QStringView name) const
{
    auto &names = m_statement.columnNames;
    if (names.isEmpty()) {
        const int count = columnCount();
        for (int i = 0; i < count; ++i) names.append(QString::fromUtf8(sqlite3_column_name(m_statement.handle, i)));
    }
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names[i] == name) return int(i);
    }
    throw DatabaseError(SQLITE_RANGE, u"no column named "_s + name.toString(), m_statement.sql);
}

// Values exist only after next() returned true and before it returns false or throws. With 3
// columns, 0 to 2 pass and 3 throws.
void DatabaseRows::checkPosition(int column) const
{
    if (!m_started || m_done || column < 0 || column >= m_columnCount)
        throw DatabaseError(SQLITE_RANGE, u"no value at column "_s + QString::number(column), m_statement.sql);
}

bool DatabaseRows::isNull(int column) const
{
    checkPosition(column);
    return sqlite3_column_type(m_statement.handle, column) == SQLITE_NULL;
}

// Tells the storage class of this row's value, not the declared type of the column. Ask before
// reading the value, since a converting read such as text() on a number leaves the reported type
// undefined.
DatabaseRows::Kind DatabaseRows::kind(int column) const
{
    checkPosition(column);
    switch (sqlite3_column_type(m_statement.handle, column)) {
    case SQLITE_INTEGER: return Kind::integer;
    case SQLITE_FLOAT: return Kind::real;
    case SQLITE_TEXT: return Kind::text;
    case SQLITE_BLOB: return Kind::blob;
    default: return Kind::null;
    }
}

QString DatabaseRows::text(int column) const
{
    checkPosition(column);
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_statement.handle, column));
    // The byte count must be asked for after sqlite3_column_text, which may convert the value and
    // so change its length. NULL comes out as a null QString.
    return QString::fromUtf8(data, sqlite3_column_bytes(m_statement.handle, column));
}

// SQLite converts where it must: NULL reads as 0, so isNull() is needed to tell the two apart.
qint64 DatabaseRows::integer(int column) const
{
    checkPosition(column);
    return sqlite3_column_int64(m_statement.handle, column);
}

double DatabaseRows::real(int column) const
{
    checkPosition(column);
    return sqlite3_column_double(m_statement.handle, column);
}

// The bytes are copied and outlive the next step. NULL and a zero-length blob both give an empty
// array; isNull() tells them apart.
QByteArray DatabaseRows::blob(int column) const
{
    checkPosition(column);
    const auto *data = static_cast<const char *>(sqlite3_column_blob(m_statement.handle, column));
    return QByteArray(data, sqlite3_column_bytes(m_statement.handle, column));
}

void DatabaseRows::throwNull(int column) const
{
    const QString name = QString::fromUtf8(sqlite3_column_name(m_statement.handle, column));
    throw DatabaseError(SQLITE_MISMATCH, u"could not decode NULL in column "_s + name, m_statement.sql);
}

// MARK: - Connection

DatabaseConnection::DatabaseConnection(const QString &path, int flags)
{
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the detailed error. It has to
        // be read before the close, and closed here because the destructor does not run when the
        // constructor throws.
        const int code = m_db ? sqlite3_extended_errcode(m_db) : rc;
        const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw DatabaseError(code, message + u" ("_s + path + u')');
    }
    sqlite3_extended_result_codes(m_db, 1);
    // SQLite keeps this pointer for as long as the handle is open, so the connection must stay at
    // the same address.
    sqlite3_set_authorizer(m_db, &DatabaseConnection::authorize, this);
}

DatabaseConnection::~DatabaseConnection()
{
    // Finalizes the cached statements first; with any left, sqlite3_close_v2 would put off the
    // real closing until they are gone.
    m_cache.clear();
    sqlite3_close_v2(m_db);
}

// Called by SQLite while it compiles a statement. It only records and allows every action; tables
// touched by triggers are reported here too, so they land in the same sets.
int DatabaseConnection::authorize(void *context, int action, const char *a, const char *, const char *,
                                  const char *)
{
    // Only our own prepare calls are recorded: statements that SQLite or a
    // virtual table prepares while ours run are not ours to account for.
    auto *statement = static_cast<DatabaseConnection *>(context)->m_preparing;
    if (!statement) return SQLITE_OK;
    switch (action) {
    case SQLITE_READ:
        if (a) statement->reads.insert(QString::fromUtf8(a));
        break;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        if (a) statement->writes.insert(QString::fromUtf8(a));
        break;
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_VIEW:
    case SQLITE_DROP_VTABLE:
    case SQLITE_ALTER_TABLE:
        statement->changesSchema = true;
        break;
    // Temporary tables, indexes, triggers and views have action codes of their own and end here,
    // so they do not count as a schema change.
    default:
        break;
    }
    return SQLITE_OK;
}

// Always throws. It reads the connection's latest error, so call it before any other SQLite call
// on this connection can replace that.
void DatabaseConnection::fail(const QString &sql) const
{
    throw DatabaseError(sqlite3_extended_errcode(m_db), QString::fromUtf8(sqlite3_errmsg(m_db)), sql);
}

// Accepts exactly one statement: "SELECT 1; " passes because only blanks follow, while "SELECT 1;
// SELECT 2" throws, as does a comment after the semicolon.
std::unique_ptr<PreparedStatement> DatabaseConnection::prepare(const QString &sql, bool persistent)
{
    const QByteArray utf8 = sql.toUtf8();
    auto statement = std::make_unique<PreparedStatement>();
    statement->sql = sql;
    const char *tail = nullptr;
    m_preparing = statement.get();
    const int rc = sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()),
                                      persistent ? SQLITE_PREPARE_PERSISTENT : 0, &statement->handle, &tail);
    m_preparing = nullptr;
    if (rc != SQLITE_OK) fail(sql);
    // SQLite reports success with a null handle when the text is blank or only a comment.
    if (!statement->handle) throw DatabaseError(SQLITE_MISUSE, u"empty statement"_s, sql);
    if (!QByteArrayView(tail, utf8.constData() + utf8.size() - tail).trimmed().isEmpty())
        throw DatabaseError(SQLITE_MISUSE, u"more than one statement; use executeScript"_s, sql);
    return statement;
}

// Gives the cached statement if it is idle. If the same SQL is still being stepped, as when a loop
// over rows runs its own query again, a separate statement goes into `owned` and lives only as
// long as those rows. Otherwise a new one is prepared and cached.
PreparedStatement &DatabaseConnection::lease(const QString &sql, std::unique_ptr<PreparedStatement> &owned)
{
    auto found = m_cache.find(sql);
    if (found != m_cache.end()) {
        if (!found->second->inUse) {
            found->second->inUse = true;
            return *found->second;
        }
        owned = prepare(sql, false);
        owned->inUse = true;
        return *owned;
    }
    // At 64 entries every idle statement is dropped at once. Those in use stay because rows still
    // refer to them, so the cache can exceed 64 while many are open.
    if (m_cache.size() >= maximumCachedStatements) {
        for (auto it = m_cache.begin(); it != m_cache.end();) {
            if (it->second->inUse) ++it;
            else it = m_cache.erase(it);
        }
    }
    auto statement = prepare(sql, true);
    statement->inUse = true;
    return *m_cache.emplace(sql, std::move(statement)).first->second;
}

void DatabaseConnection::release(PreparedStatement &statement)
{
    // The result is ignored because a reset merely repeats the error of the last step, which
    // next() has already thrown. Resetting keeps the bindings, hence the separate clearing.
    sqlite3_reset(statement.handle);
    sqlite3_clear_bindings(statement.handle);
    statement.inUse = false;
}

// Blobs are bound without a copy, so `arguments` must keep its bytes alive until the bindings are
// cleared.
void DatabaseConnection::bind(PreparedStatement &statement, const DatabaseArguments &arguments)
{
    sqlite3_stmt *handle = statement.handle;
    const int expected = sqlite3_bind_parameter_count(handle);
    if (expected != arguments.size()) {
        throw DatabaseError(SQLITE_RANGE,
                            u"the statement takes "_s + QString::number(expected) + u" arguments, not "_s +
                                QString::number(arguments.size()),
                            statement.sql);
    }
    for (int i = 0; i < expected; ++i) {
        // SQLite numbers parameters from 1, the list from 0.
        const int index = i + 1;
        const auto &storage = arguments[i].storage();
        int rc = SQLITE_OK;
        if (const auto *number = std::get_if<qint64>(&storage)) {
            rc = sqlite3_bind_int64(handle, index, *number);
        } else if (const auto *real = std::get_if<double>(&storage)) {
            rc = sqlite3_bind_double(handle, index, *real);
        } else if (const auto *text = std::get_if<QString>(&storage)) {
            // In the database's own encoding: a UTF-16 value would be
            // converted again for every row it is compared with.
            const QByteArray utf8 = text->toUtf8();
            // SQLite must copy the text, as `utf8` ends with this branch. A null QString is bound
            // as empty text, not as NULL.
            rc = sqlite3_bind_text(handle, index, utf8.isNull() ? "" : utf8.constData(), int(utf8.size()),
                                   SQLITE_TRANSIENT);
        } else if (const auto *bytes = std::get_if<QByteArray>(&storage)) {
            // A null data pointer would bind NULL, so an empty array goes in as a blob of length
            // zero.
            rc = bytes->isEmpty() ? sqlite3_bind_zeroblob(handle, index, 0)
                                  : sqlite3_bind_blob(handle, index, bytes->constData(), int(bytes->size()),
                                                      SQLITE_STATIC);
        } else {
            rc = sqlite3_bind_null(handle, index);
        }
        if (rc != SQLITE_OK) fail(statement.sql);
    }
}

// Works from what the statement may touch, not from what it did: an UPDATE that matches no row
// still marks its table as changed.
void DatabaseConnection::didRun(const PreparedStatement &statement)
{
    if (m_trackedReads) m_trackedReads->unite(statement.reads);
    if (!statement.writes.isEmpty()) m_changes.tables.unite(statement.writes);
    if (statement.changesSchema) m_changes.schema = true;
}

DatabaseConnection::Changes DatabaseConnection::takeChanges()
{
    return std::exchange(m_changes, Changes{});
}

void DatabaseConnection::discardChanges()
{
    m_changes = Changes{};
}

// Steps through to the end, so rows from a RETURNING clause are passed over. The count is that of
// the latest INSERT, UPDATE or DELETE on the connection; a CREATE TABLE after a DELETE of 3 rows
// still returns 3.
int DatabaseConnection::executeArguments(const QString &sql, DatabaseArguments arguments)
{
    auto rows = queryArguments(sql, std::move(arguments));
    while (rows.next()) {
    }
    return sqlite3_changes(m_db);
}

DatabaseRows DatabaseConnection::queryArguments(const QString &sql, DatabaseArguments arguments)
{
    std::unique_ptr<PreparedStatement> owned;
    PreparedStatement &statement = lease(sql, owned);
    try {
        bind(statement, arguments);
    } catch (...) {
        // Without this the cached statement would stay marked as in use for good, since no
        // DatabaseRows exists yet to release it.
        release(statement);
        throw;
    }
    // Moving the list keeps the strings (and so the bound pointers) where they are.
    return DatabaseRows(*this, statement, std::move(owned), std::move(arguments));
}

// Each statement is prepared only after the one before has run, so an INSERT can use a table
// created earlier in the script. No transaction is opened here: when a statement fails, the
// earlier ones stay in effect unless the caller's own transaction rolls back.
void DatabaseConnection::executeScript(const QString &sql)
{
    const QByteArray utf8 = sql.toUtf8();
    const char *cursor = utf8.constData();
    const char *end = cursor + utf8.size();
    while (cursor < end) {
        PreparedStatement statement;
        const char *tail = nullptr;
        m_preparing = &statement;
        const int rc = sqlite3_prepare_v3(m_db, cursor, int(end - cursor), 0, &statement.handle, &tail);
        m_preparing = nullptr;
        statement.sql = QString::fromUtf8(cursor, tail ? tail - cursor : end - cursor);
        if (rc != SQLITE_OK) fail(statement.sql);
        // Moves on before the blank check below, so that trailing blanks or comments cannot loop
        // forever.
        cursor = tail ? tail : end;
        if (!statement.handle) continue; // blank or a comment
        didRun(statement);
        int step;
        while ((step = sqlite3_step(statement.handle)) == SQLITE_ROW) {
        }
        if (step != SQLITE_DONE) fail(statement.sql);
    }
}

// Looks in the main schema only and compares case-sensitively; views and temporary tables are not
// found.
bool DatabaseConnection::tableExists(const QString &name)
{
    return fetchValue<qint64>(u"SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"_s, name).has_value();
}

// Belongs to the whole connection, not to one statement, so read it before another insert; it is 0
// when none has succeeded yet.
qint64 DatabaseConnection::lastInsertRowid() const
{
    return sqlite3_last_insert_rowid(m_db);
}

} // namespace wenk

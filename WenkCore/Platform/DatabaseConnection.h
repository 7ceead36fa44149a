#pragma once

#include "Platform/Error.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace wenk {

// A failure reported by SQLite (or by our layer over it): SQLite's extended
// result code and message, and the statement it concerned when there was one.
class DatabaseError : public Error {
public:
    DatabaseError(int code, const QString &message, const QString &sql = {});

    // The extended result code, e.g. SQLITE_CONSTRAINT_PRIMARYKEY.
    int code() const noexcept { return m_code; }
    // The primary result code, e.g. SQLITE_CONSTRAINT.
    int primaryCode() const noexcept { return m_code & 0xff; }
    const QString &message() const noexcept { return m_message; }
    const QString &sql() const noexcept { return m_sql; }

private:
    int m_code;
    QString m_message;
    QString m_sql;
};

// One value bound to a statement's `?`: NULL, an integer, a double, text or bytes.
// A null QString binds as empty text; NULL is std::nullopt (or an empty optional).
class DatabaseValue {
public:
    DatabaseValue() = default;
    DatabaseValue(std::nullopt_t) {}
    DatabaseValue(std::nullptr_t) {}
    template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    DatabaseValue(T value) : m_storage(qint64(value)) {}
    template <typename T, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
    DatabaseValue(T value) : m_storage(double(value)) {}
    DatabaseValue(const QString &text) : m_storage(text) {}
    DatabaseValue(QStringView text) : m_storage(text.toString()) {}
    DatabaseValue(const QByteArray &bytes) : m_storage(bytes) {}
    template <typename T>
    DatabaseValue(const std::optional<T> &value) : m_storage(value ? DatabaseValue(*value).m_storage : Storage())
    {
    }

    using Storage = std::variant<std::monostate, qint64, double, QString, QByteArray>;
    const Storage &storage() const { return m_storage; }

private:
    Storage m_storage;
};

using DatabaseArguments = QList<DatabaseValue>;

namespace detail {
struct PreparedStatement;
struct DatabaseState;

template <typename T>
void appendArgument(DatabaseArguments &list, const T &value)
{
    // A list fills as many consecutive `?` as it has items: "key IN (?,?,?)".
    if constexpr (std::is_same_v<T, QStringList> || std::is_same_v<T, DatabaseArguments>) {
        for (const auto &item : value) list.append(DatabaseValue(item));
    } else {
        list.append(DatabaseValue(value));
    }
}
} // namespace detail

template <typename... Args>
DatabaseArguments databaseArguments(const Args &...args)
{
    DatabaseArguments list;
    list.reserve(qsizetype(sizeof...(Args)));
    (detail::appendArgument(list, args), ...);
    return list;
}

class DatabaseConnection;

// The rows of one running statement, read column by column. Lives inside the
// block that made it (it can be neither copied nor moved out); when it goes
// away its statement is reset for the next use.
class DatabaseRows {
public:
    DatabaseRows(const DatabaseRows &) = delete;
    DatabaseRows &operator=(const DatabaseRows &) = delete;
    ~DatabaseRows();

    // Steps to the next row; false when there is none. Throws DatabaseError.
    bool next();

    int columnCount() const;
    // The index of a result column by its name; throws when there is none.
    int columnIndex(QStringView name) const;

    bool isNull(int column) const;
    // The kind of value the column holds in the current row; a reader that
    // must not take one kind for another (text where a number belongs) checks it.
    enum class Kind { null, integer, real, text, blob };
    Kind kind(int column) const;
    QString text(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;
    QByteArray blob(int column) const;

    // The column as T: QString, QByteArray, qint64, int, double, bool, or an
    // optional of one of them. NULL in a non-optional T is a decoding error.
    template <typename T>
    T value(int column) const;
    template <typename T>
    T value(QStringView name) const { return value<T>(columnIndex(name)); }

private:
    friend class DatabaseConnection;
    // `owned` holds the statement when it is not one of the connection's cached ones.
    DatabaseRows(DatabaseConnection &connection, detail::PreparedStatement &statement,
                 std::unique_ptr<detail::PreparedStatement> owned, DatabaseArguments arguments);
    void throwNull(int column) const;
    // Throws unless the rows stand on a row that has the column.
    void checkPosition(int column) const;

    template <typename T>
    struct IsOptional : std::false_type {};
    template <typename T>
    struct IsOptional<std::optional<T>> : std::true_type {};

    DatabaseConnection &m_connection;
    detail::PreparedStatement &m_statement;
    std::unique_ptr<detail::PreparedStatement> m_owned;
    bool m_started = false;
    bool m_done = false;
    DatabaseArguments m_arguments; // kept alive: bound bytes point into them
    int m_columnCount;
};

template <typename T>
T DatabaseRows::value(int column) const
{
    if constexpr (IsOptional<T>::value) {
        if (isNull(column)) return std::nullopt;
        return value<typename T::value_type>(column);
    } else {
        if (isNull(column)) throwNull(column);
        if constexpr (std::is_same_v<T, QString>) return text(column);
        else if constexpr (std::is_same_v<T, QByteArray>) return blob(column);
        else if constexpr (std::is_same_v<T, bool>) return integer(column) != 0;
        else if constexpr (std::is_integral_v<T>) return T(integer(column));
        else if constexpr (std::is_floating_point_v<T>) return T(real(column));
        else static_assert(sizeof(T) == 0, "unsupported column type");
    }
}

// One SQLite connection with its cache of prepared statements. It belongs to
// a Database and is handed to the blocks it runs; it is never shared by two
// threads at once.
class DatabaseConnection {
public:
    DatabaseConnection(const DatabaseConnection &) = delete;
    DatabaseConnection &operator=(const DatabaseConnection &) = delete;
    ~DatabaseConnection();

    // Runs one statement to its end with its `?` bound in order; returns the
    // number of rows it changed.
    template <typename... Args>
    int execute(const QString &sql, const Args &...args)
    {
        return executeArguments(sql, databaseArguments(args...));
    }
    int executeArguments(const QString &sql, DatabaseArguments arguments);

    // Starts a statement; its rows are read with next().
    template <typename... Args>
    DatabaseRows query(const QString &sql, const Args &...args)
    {
        return queryArguments(sql, databaseArguments(args...));
    }
    DatabaseRows queryArguments(const QString &sql, DatabaseArguments arguments);

    // The first column of the first row as T; nothing when there is no row or
    // the value is NULL.
    template <typename T, typename... Args>
    std::optional<T> fetchValue(const QString &sql, const Args &...args)
    {
        auto rows = query(sql, args...);
        if (!rows.next()) return std::nullopt;
        return rows.template value<std::optional<T>>(0);
    }

    // Runs several statements without arguments, such as a schema script.
    void executeScript(const QString &sql);

    bool tableExists(const QString &name);
    qint64 lastInsertRowid() const;
    sqlite3 *handle() const { return m_db; }

private:
    friend class Database;
    friend class DatabaseRows;
    friend struct detail::DatabaseState;

    DatabaseConnection(const QString &path, int flags);
    static int authorize(void *context, int action, const char *a, const char *b, const char *database,
                         const char *trigger);

    // A cached statement for the text, or a fresh one in `owned` when the
    // cached one is busy (the same text running twice at once).
    detail::PreparedStatement &lease(const QString &sql, std::unique_ptr<detail::PreparedStatement> &owned);
    void bind(detail::PreparedStatement &statement, const DatabaseArguments &arguments);
    void release(detail::PreparedStatement &statement);
    std::unique_ptr<detail::PreparedStatement> prepare(const QString &sql, bool persistent);
    void didRun(const detail::PreparedStatement &statement);
    [[noreturn]] void fail(const QString &sql) const; // the connection's last error

    // Tables read by the statements run while tracking is on (observations),
    // and tables written since the last call to takeChanges() (commits).
    void trackReads(QSet<QString> *tables) { m_trackedReads = tables; }
    struct Changes {
        QSet<QString> tables;
        bool schema = false;
    };
    Changes takeChanges();
    void discardChanges();

    sqlite3 *m_db = nullptr;
    std::unordered_map<QString, std::unique_ptr<detail::PreparedStatement>> m_cache;
    detail::PreparedStatement *m_preparing = nullptr;
    QSet<QString> *m_trackedReads = nullptr;
    Changes m_changes;
};

// An SQL identifier in double quotes, for names the code itself chooses.
QString quoteIdentifier(const QString &name);

} // namespace wenk

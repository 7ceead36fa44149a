#pragma once

#include "Platform/DatabaseConnection.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <concepts>
#include <optional>

namespace wenk {

// How the local database of the synced library stores values: flags as 0 and
// 1, dates as REAL seconds since 1970 (read back to the millisecond, so a
// written record reads back equal), note identifiers as the 36-character
// upper-case UUID text that the hand-written statements bind too.
namespace LocalStoreValue {

QString uuidText(const QUuid &id);
double dateValue(const QDateTime &date);
QDateTime date(double seconds);

// Readers that refuse a value of the wrong kind (text where a date belongs,
// text that is no UUID) with a decoding error, as NULL in a required column.
QDateTime readDate(const DatabaseRows &rows, int column);
std::optional<QDateTime> readOptionalDate(const DatabaseRows &rows, int column);
QUuid readUuid(const DatabaseRows &rows, int column);

} // namespace LocalStoreValue

// A table as its record maps it: the columns in the record's field order
// (written by hand, the names of the fields) and the primary key, with the
// statements made from them once.
struct RecordTable {
    RecordTable(QString name, QStringList columns, QStringList key);

    QString name;
    QStringList columns;
    QStringList key;

    QString selectAll;   // SELECT <columns> FROM <name>
    QString selectByKey; // ... WHERE <key> = ?
    QString insert;      // every column
    QString update;      // every column but the key, WHERE <key> = ?
    QList<qsizetype> updated; // the positions of the columns `update` sets, in order
    QString remove;      // WHERE <key> = ?

    // One statement inserting `rows` rows.
    QString insertRows(qsizetype rows) const;
    // One statement updating `rows` rows, each bound as every column in
    // order (as `insertRows`): its key picks the row, the rest are written.
    QString updateRows(qsizetype rows) const;
};

// A record of one table of the local database (a `LocalStoreRecord`). Each supplies its table, its
// values in column order, its primary key values, and a reader that takes the
// columns at the given positions (in column order).
template <typename R>
concept TableRecord = requires(const R &record, const DatabaseRows &rows, const QList<int> &at) {
    { R::table() } -> std::same_as<const RecordTable &>;
    { record.values() } -> std::same_as<DatabaseArguments>;
    { record.primaryKey() } -> std::same_as<DatabaseArguments>;
    { R::read(rows, at) } -> std::same_as<R>;
};

// `StoredNote`, table "note": one synced note.
struct StoredNote {
    QUuid id;
    QString relPath;
    QString title;
    QString preview;
    QString body;
    QDateTime createdAt;
    QDateTime modifiedAt;
    QString contentHash;
    bool isTrashed = false;
    bool isLocked = false;
    std::optional<QString> baseBody;
    std::optional<QString> baseHash;
    std::optional<QByteArray> systemFields;
    bool needsUpload = false;
    QString zone;
    std::optional<QString> zonePath;
    // The trash flag of the server's version the base text came with.
    std::optional<bool> baseTrashed;

    // The row of a new note of the own zone, to upload: title and preview
    // derived from text and path, its hash and lock state. Without a path
    // the text's title names a file at the library's root; without a
    // modification date it is the creation date.
    static StoredNote make(const QString &text, const std::optional<QString> &relPath, const QUuid &id,
                           const QDateTime &createdAt, const std::optional<QDateTime> &modifiedAt = std::nullopt);

    // Changes the body and what is derived from it (hash, lock state, title,
    // preview), first keeping the current body as a version (when it is not
    // empty) and pruning the note's versions to the newest 20. Nothing when
    // the text is the body. The caller saves the row.
    //
    // A body that turns into the locked form keeps no plain version and
    // removes the note's earlier plain ones; then this returns true, and the
    // caller runs LocalStore::purgeDeletedText once its write committed.
    bool setBodyKeepingVersion(DatabaseConnection &db, const QString &text, const QDateTime &savedAt);
    // The same change without a version (the note's plain versions still go
    // when the body turns locked).
    bool setBody(DatabaseConnection &db, const QString &text);

    // `relPath` without its last component ("" for a file at the root).
    QString folderPath() const;

    static const RecordTable &table();
    DatabaseArguments values() const;
    DatabaseArguments primaryKey() const;
    static StoredNote read(const DatabaseRows &rows, const QList<int> &at);
    bool operator==(const StoredNote &) const = default;
};

// `NoteMeta`, table "noteMeta": a note's pinned and favourite flags, each
// with the time it last changed, syncing apart from the text.
struct NoteMeta {
    QUuid noteID;
    bool pinned = false;
    bool favorite = false;
    QDateTime pinnedModifiedAt;
    QDateTime favoriteModifiedAt;
    std::optional<QByteArray> systemFields;
    bool needsUpload = false;

    static const RecordTable &table();
    DatabaseArguments values() const;
    DatabaseArguments primaryKey() const;
    static NoteMeta read(const DatabaseRows &rows, const QList<int> &at);
    bool operator==(const NoteMeta &) const = default;
};

// `StoredSetting`, table "setting": a synced key-value setting.
struct StoredSetting {
    QString key;
    QString value;
    QDateTime modifiedAt;
    std::optional<QByteArray> systemFields;
    bool needsUpload = false;

    static const RecordTable &table();
    DatabaseArguments values() const;
    DatabaseArguments primaryKey() const;
    static StoredSetting read(const DatabaseRows &rows, const QList<int> &at);
    bool operator==(const StoredSetting &) const = default;
};

// `NoteVersion`, table "noteVersion": an earlier body of a note. `id` is
// the database's number; an inserted record does not learn it.
struct NoteVersion {
    std::optional<qint64> id;
    QUuid noteID;
    QString body;
    QDateTime savedAt;

    static const RecordTable &table();
    DatabaseArguments values() const;
    DatabaseArguments primaryKey() const;
    static NoteVersion read(const DatabaseRows &rows, const QList<int> &at);
    bool operator==(const NoteVersion &) const = default;
};

// `StoredAttachment`, table "attachment": a file beside the notes (an
// image) that syncs as an attachment.
struct StoredAttachment {
    QString relPath;
    QString hash;
    std::optional<QByteArray> systemFields;
    bool needsUpload = false;
    QString zone;

    static const RecordTable &table();
    DatabaseArguments values() const;
    DatabaseArguments primaryKey() const;
    static StoredAttachment read(const DatabaseRows &rows, const QList<int> &at);
    bool operator==(const StoredAttachment &) const = default;
};

// `PendingDelete`, table "pendingDelete": a server record still to delete.
struct PendingDelete {
    QString recordName;
    std::optional<QByteArray> systemFields;
    QString zone;

    static const RecordTable &table();
    DatabaseArguments values() const;
    DatabaseArguments primaryKey() const;
    static PendingDelete read(const DatabaseRows &rows, const QList<int> &at);
    bool operator==(const PendingDelete &) const = default;
};

// `SharedFolder`, table "sharedFolder": a folder of the library that lives
// in a shared record zone, mounted at `mount`.
struct SharedFolder {
    QString zone;
    QString mount;
    QString title;
    bool isOwner = false;
    QString permission = QStringLiteral("readWrite");
    QString participants;
    QDateTime modifiedAt;
    std::optional<QByteArray> systemFields;
    bool needsUpload = true;

    // A new folder: read-write, no participants, changed now, to upload.
    static SharedFolder make(const QString &zone, const QString &mount, const QString &title, bool isOwner,
                             const QDateTime &now = QDateTime::currentDateTime());

    const QString &id() const { return zone; }
    // An owner may always write; others when the permission is not "readOnly".
    bool isReadOnly() const;
    // `participants` split at line feeds, empty pieces dropped.
    QStringList participantNames() const;

    static const RecordTable &table();
    DatabaseArguments values() const;
    DatabaseArguments primaryKey() const;
    static SharedFolder read(const DatabaseRows &rows, const QList<int> &at);
    bool operator==(const SharedFolder &) const = default;
};

// `MirrorFile`, table "mirrorFile": what the folder mirror last knew of the
// file it pairs with a note.
struct MirrorFile {
    QUuid noteID;
    QString relPath;
    std::optional<qint64> fileID;
    double mtime = 0;
    qint64 size = 0;
    QString hash;

    static const RecordTable &table();
    DatabaseArguments values() const;
    DatabaseArguments primaryKey() const;
    static MirrorFile read(const DatabaseRows &rows, const QList<int> &at);
    bool operator==(const MirrorFile &) const = default;
};

// `NoteListRow`: a row of the note-list query (a note with its flags, 0
// without a metadata row); only fetched.
struct NoteListRow {
    QUuid id;
    QString title;
    QString preview;
    QString relPath;
    QDateTime createdAt;
    QDateTime modifiedAt;
    bool isTrashed = false;
    bool isLocked = false;
    bool pinned = false;
    bool favorite = false;

    QString folderPath() const;
    // Every row of a statement that selects the columns above by name.
    static QList<NoteListRow> readAll(DatabaseRows &rows);
    bool operator==(const NoteListRow &) const = default;
};

// Hashes that agree with equality: over every field, in order.
size_t qHash(const DatabaseArguments &values, size_t seed = 0);
size_t qHash(const StoredNote &record, size_t seed = 0);
size_t qHash(const NoteMeta &record, size_t seed = 0);
size_t qHash(const StoredSetting &record, size_t seed = 0);
size_t qHash(const NoteVersion &record, size_t seed = 0);
size_t qHash(const StoredAttachment &record, size_t seed = 0);
size_t qHash(const PendingDelete &record, size_t seed = 0);
size_t qHash(const SharedFolder &record, size_t seed = 0);
size_t qHash(const MirrorFile &record, size_t seed = 0);
size_t qHash(const NoteListRow &row, size_t seed = 0);

// The operations every record has, over the connection of a running block.
// Errors are the database's: a key that exists makes insert fail (no record
// replaces a row silently), a value that cannot be read fails the fetch.
namespace LocalStoreRecord {

// The positions of the table's columns in a statement's result, by name.
QList<int> columnPositions(const DatabaseRows &rows, const QStringList &columns);

// Every row, read by `read(rows, at)` with the positions of `columns`
// (looked up once).
template <typename Read>
auto readEach(DatabaseRows &rows, const QStringList &columns, Read read)
{
    QList<std::decay_t<decltype(read(rows, QList<int>()))>> list;
    QList<int> at;
    while (rows.next()) {
        if (at.isEmpty()) at = columnPositions(rows, columns);
        list.append(read(rows, at));
    }
    return list;
}

template <typename R>
QList<R> fetch(DatabaseConnection &db, const QString &sql, const DatabaseArguments &arguments = {})
{
    auto rows = db.queryArguments(sql, arguments);
    return readEach(rows, R::table().columns, &R::read);
}

template <typename R>
QList<R> fetchAll(DatabaseConnection &db)
{
    return fetch<R>(db, R::table().selectAll);
}

template <typename R>
std::optional<R> fetchOne(DatabaseConnection &db, const DatabaseArguments &key)
{
    auto rows = db.queryArguments(R::table().selectByKey, key);
    if (!rows.next()) return std::nullopt;
    return R::read(rows, columnPositions(rows, R::table().columns));
}

template <typename R>
void insert(DatabaseConnection &db, const R &record)
{
    db.executeArguments(R::table().insert, record.values());
}

// `records` written up to 1,000 rows per statement, every column of each
// bound in order to the statement `sql(rows)` makes. A fetched page goes in
// whole (SQLite takes up to 32,766 values a statement; a record has fewer
// than 30 columns).
template <typename R, typename Sql>
void writeRows(DatabaseConnection &db, const QList<R> &records, Sql sql)
{
    constexpr qsizetype perStatement = 1000;
    for (qsizetype start = 0; start < records.size(); start += perStatement) {
        const qsizetype count = std::min(perStatement, records.size() - start);
        DatabaseArguments arguments;
        arguments.reserve(count * R::table().columns.size());
        for (qsizetype i = start; i < start + count; ++i) arguments.append(records[i].values());
        db.executeArguments(sql(count), std::move(arguments));
    }
}

// `insert` for many records, many rows per statement: a table with a
// full-text index behind a trigger flushes that index at the end of each
// statement, so one statement per row made a segment per row.
template <typename R>
void insertAll(DatabaseConnection &db, const QList<R> &records)
{
    writeRows(db, records, [](qsizetype rows) { return R::table().insertRows(rows); });
}

// `update` for many records of distinct keys, many rows per statement, for
// the same reason. A record without a row changes nothing.
template <typename R>
void updateAll(DatabaseConnection &db, const QList<R> &records)
{
    writeRows(db, records, [](qsizetype rows) { return R::table().updateRows(rows); });
}

// Writes every column of the row with the record's key; false when there is none.
template <typename R>
bool update(DatabaseConnection &db, const R &record)
{
    DatabaseArguments arguments;
    const DatabaseArguments values = record.values();
    const RecordTable &table = R::table();
    arguments.reserve(values.size());
    for (const qsizetype i : table.updated) arguments.append(values[i]);
    arguments.append(record.primaryKey());
    return db.executeArguments(table.update, arguments) > 0;
}

// Updates the row with the record's key, or inserts one when there is none.
template <typename R>
void save(DatabaseConnection &db, const R &record)
{
    if (!update(db, record)) insert(db, record);
}

// Deletes the row with the record's key; false when there was none.
template <typename R>
bool remove(DatabaseConnection &db, const DatabaseArguments &key)
{
    return db.executeArguments(R::table().remove, key) > 0;
}

} // namespace LocalStoreRecord

} // namespace wenk

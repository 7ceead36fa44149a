/*
 * Turns the records of the local SQLite database into bound values and SQL, and rows back into
 * records. A record's table() fixes a column order once; values() gives the fields in that order
 * and read() takes them back in it, so a change to one of the three must be made in the others.
 * RecordTable builds the statements from that list, and the templates in the header run them with
 * values() and primaryKey(). On the way back, column positions are looked up by name, and dates
 * and UUIDs pass through checked readers that throw on a bad value. Hashing reuses values().
 */
#include "Database/LocalStoreRecords.h"

#include "Database/SyncedPaths.h"
#include "Model/LockedText.h"
#include "Model/Note.h"
#include "Platform/ContentHash.h"

#include <QHash>

#include <sqlite3.h>

#include <cmath>

namespace wenk {

using namespace Qt::StringLiterals;

// MARK: - Values

namespace LocalStoreValue {

namespace {

// Throws and never returns, so the readers need no return after it. The number in the message is
// the position in the statement's result, which need not be the column's place in the table.
[[noreturn]] void refuse(int column, const QString &what)
{
    throw DatabaseError(SQLITE_MISMATCH, u"could not decode column "_s + QString::number(column) + u" as "_s + what);
}

} // namespace

// QUuid writes lower-case by default, and SQLite's default text comparison tells case apart, so a
// key bound without toUpper() would miss its row.
QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

double dateValue(const QDateTime &date)
{
    // Dividing by 1000.0 keeps the fraction: 1500 ms is stored as 1.5, where integer division
    // would give 1.
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

QDateTime date(double seconds)
{
    // In UTC: it compares as the same instant as a local date, and reading
    // thousands of rows does not look up the time zone for each.
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0), Qt::UTC);
}

QDateTime readDate(const DatabaseRows &rows, int column)
{
    // SQLite would read text as 0 seconds: a date that is not a number fails.
    const DatabaseRows::Kind kind = rows.kind(column);
    // Numbers go on to the next line, and so does NULL, which fails there rather than reading as
    // 1970.
    if (kind == DatabaseRows::Kind::text || kind == DatabaseRows::Kind::blob) refuse(column, u"a date"_s);
    return date(rows.value<double>(column)); // NULL fails there
}

std::optional<QDateTime> readOptionalDate(const DatabaseRows &rows, int column)
{
    // Stands for NULL alone: a text or blob still throws in readDate instead of passing for a
    // missing date.
    if (rows.isNull(column)) return std::nullopt;
    return readDate(rows, column);
}

QUuid readUuid(const DatabaseRows &rows, int column)
{
    const QString text = rows.value<QString>(column);
    const QUuid id = QUuid::fromString(text);
    // QUuid::fromString gives the null UUID both for text it cannot parse and for the null UUID's
    // own text. Comparing the text tells the two apart, so a null id written by uuidText reads
    // back while garbage is refused.
    if (id.isNull() && text != u"00000000-0000-0000-0000-000000000000"_s) refuse(column, u"a UUID"_s);
    return id;
}

} // namespace LocalStoreValue

using namespace LocalStoreValue;

// MARK: - Tables

RecordTable::RecordTable(QString name_, QStringList columns_, QStringList key_)
    : name(std::move(name_)), columns(std::move(columns_)), key(std::move(key_))
{
    // For PendingDelete, with columns recordName, systemFields, zone and key recordName, zone, the
    // update becomes, quoting aside: UPDATE pendingDelete SET systemFields = ? WHERE recordName =
    // ? AND zone = ?, and `updated` is [1].
    QStringList quoted, assignments, placeholders, keyTests;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const QString column = quoteIdentifier(columns[i]);
        quoted.append(column);
        placeholders.append(u"?"_s);
        if (!key.contains(columns[i])) {
            assignments.append(column + u" = ?"_s);
            // Grows in step with `assignments`, so LocalStoreRecord::update can pick the value for
            // each SET placeholder by position and then append the key.
            updated.append(i);
        }
    }
    // Follows the order of `key`, not of `columns`. The placeholders are positional, so
    // primaryKey() must list its values in this same order.
    for (const QString &column : std::as_const(key)) keyTests.append(quoteIdentifier(column) + u" = ?"_s);
    const QString table = quoteIdentifier(name);
    const QString whereKey = u" WHERE "_s + keyTests.join(u" AND "_s);
    selectAll = u"SELECT "_s + quoted.join(u", "_s) + u" FROM "_s + table;
    selectByKey = selectAll + whereKey;
    // valuesStart searches this text for VALUES in capitals with one space on each side; changing
    // that spelling here breaks insertRows and updateRows.
    insert = u"INSERT INTO "_s + table + u" ("_s + quoted.join(u", "_s) + u") VALUES ("_s + placeholders.join(u", "_s) +
             u')';
    // Needs at least one column outside the key, since SQL takes no empty SET list. Each table
    // below has one.
    update = u"UPDATE "_s + table + u" SET "_s + assignments.join(u", "_s) + whereKey;
    remove = u"DELETE FROM "_s + table + whereKey;
}

namespace {

// Where the placeholders of an insert statement's one row start.
qsizetype valuesStart(const QString &insert)
{
    // 8 is the length of the searched text, a space, six letters and a space, so the result points
    // at the opening parenthesis. Searching from the end skips a quoted name that might contain
    // the same word, as only placeholders follow.
    return insert.lastIndexOf(u" VALUES "_s) + 8;
}

// The insert statement's row of placeholders `rows` times, comma-separated.
QString placeholderRows(const QString &insert, qsizetype rows)
{
    const QString row = insert.mid(valuesStart(insert));
    QString list = row;
    // The 2 is for the comma and space. Three rows of "(?, ?)" take 22 characters and 24 are
    // reserved, so the loop does not reallocate.
    list.reserve(rows * (row.size() + 2));
    // Starts at 1 because the list already holds one row. A count of 0 would therefore still give
    // one row; writeRows passes at least 1.
    for (qsizetype i = 1; i < rows; ++i) list += u", "_s + row;
    return list;
}

} // namespace

QString RecordTable::insertRows(qsizetype rows) const
{
    // The single-row statement is ready-made. For PendingDelete and two rows the text built below
    // ends in VALUES (?, ?, ?), (?, ?, ?).
    if (rows == 1) return insert;
    return insert.left(valuesStart(insert)) + placeholderRows(insert, rows);
}

QString RecordTable::updateRows(qsizetype rows) const
{
    // UPDATE ... FROM a list of values: each row found by its key through
    // the key's index, as `update` finds it.
    const auto value = [](qsizetype i) -> QString { return u"v.column"_s + QString::number(i + 1); };
    // SQLite names the columns of a VALUES list column1, column2 and so on, hence i + 1. For
    // PendingDelete this gives SET systemFields = v.column2, matched where recordName = v.column1
    // and zone = v.column3. If two value rows shared a key, SQLite would apply just one of them,
    // without saying which.
    QStringList assignments, keyTests;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const QString column = quoteIdentifier(columns[i]);
        // The test names the table to set its column apart from those of v, while a SET target
        // must be a bare column name. No placeholders stand in these tests, so here the order of
        // the key does not matter.
        if (key.contains(columns[i])) keyTests.append(quoteIdentifier(name) + u'.' + column + u" = "_s + value(i));
        else assignments.append(column + u" = "_s + value(i));
    }
    return u"UPDATE "_s + quoteIdentifier(name) + u" SET "_s + assignments.join(u", "_s) + u" FROM (VALUES "_s +
           placeholderRows(insert, rows) + u") AS v WHERE "_s + keyTests.join(u" AND "_s);
}

QList<int> LocalStoreRecord::columnPositions(const DatabaseRows &rows, const QStringList &columns)
{
    // Entry i is where columns[i] stands in the result, so a statement may select in another order
    // or add columns. For a result of zone, recordName, systemFields, PendingDelete gets [1, 2,
    // 0].
    QList<int> at;
    at.reserve(columns.size());
    for (const QString &column : columns) at.append(rows.columnIndex(column));
    return at;
}

namespace {

// An empty optional becomes a DatabaseValue without a value, kept apart from a real 0 or false.
template <typename T>
DatabaseValue optionalValue(const std::optional<T> &value)
{
    return value ? DatabaseValue(*value) : DatabaseValue();
}

// "a/b/c.md" gives "a/b", and "c.md", having no slash, gives an empty string.
QString parentPath(const QString &relPath)
{
    const qsizetype slash = relPath.lastIndexOf(u'/');
    return slash < 0 ? QString() : relPath.left(slash);
}

} // namespace

// MARK: - StoredNote

const RecordTable &StoredNote::table()
{
    // Built on the first call, which C++ makes thread-safe, and shared from then on, so the
    // returned reference stays valid and the statements are not rebuilt.
    static const RecordTable table(u"note"_s,
                                   {u"id"_s, u"relPath"_s, u"title"_s, u"preview"_s, u"body"_s, u"createdAt"_s,
                                    u"modifiedAt"_s, u"contentHash"_s, u"isTrashed"_s, u"isLocked"_s, u"baseBody"_s,
                                    u"baseHash"_s, u"systemFields"_s, u"needsUpload"_s, u"zone"_s, u"zonePath"_s,
                                    u"baseTrashed"_s},
                                   {u"id"_s});
    return table;
}

DatabaseArguments StoredNote::values() const
{
    // Bound purely by position. Swapping two fields of one type, such as title and preview, would
    // still compile and store each in the other's column.
    return {uuidText(id),        relPath,          title,           preview,
            body,                dateValue(createdAt), dateValue(modifiedAt), contentHash,
            int(isTrashed),      int(isLocked),    optionalValue(baseBody), optionalValue(baseHash),
            optionalValue(systemFields), int(needsUpload), zone,        optionalValue(zonePath),
            optionalValue(baseTrashed)};
}

DatabaseArguments StoredNote::primaryKey() const
{
    return {uuidText(id)};
}

StoredNote StoredNote::read(const DatabaseRows &rows, const QList<int> &at)
{
    // The index into `at` is the column's place in table(), from 0 for id to 16 for baseTrashed,
    // not its place in the result.
    StoredNote note;
    note.id = readUuid(rows, at[0]);
    note.relPath = rows.value<QString>(at[1]);
    note.title = rows.value<QString>(at[2]);
    note.preview = rows.value<QString>(at[3]);
    note.body = rows.value<QString>(at[4]);
    note.createdAt = readDate(rows, at[5]);
    note.modifiedAt = readDate(rows, at[6]);
    note.contentHash = rows.value<QString>(at[7]);
    note.isTrashed = rows.value<bool>(at[8]);
    note.isLocked = rows.value<bool>(at[9]);
    note.baseBody = rows.value<std::optional<QString>>(at[10]);
    note.baseHash = rows.value<std::optional<QString>>(at[11]);
    note.systemFields = rows.value<std::optional<QByteArray>>(at[12]);
    note.needsUpload = rows.value<bool>(at[13]);
    note.zone = rows.value<QString>(at[14]);
    note.zonePath = rows.value<std::optional<QString>>(at[15]);
    // Three states: NULL reads as no value, which differs from a stored 0, false.
    note.baseTrashed = rows.value<std::optional<bool>>(at[16]);
    return note;
}

StoredNote StoredNote::make(const QString &text, const std::optional<QString> &relPath, const QUuid &id,
                            const QDateTime &createdAt, const std::optional<QDateTime> &modifiedAt)
{
    // Fields not set below keep their defaults: not trashed, no base text, hash or trash flag, no
    // system fields, an empty zone and no zone path.
    StoredNote note;
    note.id = id;
    // Must come before the title and preview, which are derived from the text and this path
    // together.
    note.relPath = relPath ? *relPath : relPathForText(text, QString());
    std::tie(note.title, note.preview) = Note::makeSynced(text, note.relPath);
    note.body = text;
    note.createdAt = createdAt;
    note.modifiedAt = modifiedAt.value_or(createdAt);
    note.contentHash = sha256Hex(text);
    note.isLocked = LockedText::isLockedText(text);
    note.needsUpload = true;
    return note;
}

QString StoredNote::folderPath() const
{
    return parentPath(relPath);
}

// MARK: - NoteMeta

const RecordTable &NoteMeta::table()
{
    // Keyed by the note's id, so a note has at most one row of flags and saving again rewrites it.
    static const RecordTable table(u"noteMeta"_s,
                                   {u"noteID"_s, u"pinned"_s, u"favorite"_s, u"pinnedModifiedAt"_s,
                                    u"favoriteModifiedAt"_s, u"systemFields"_s, u"needsUpload"_s},
                                   {u"noteID"_s});
    return table;
}

DatabaseArguments NoteMeta::values() const
{
    return {uuidText(noteID),
            int(pinned),
            int(favorite),
            dateValue(pinnedModifiedAt),
            dateValue(favoriteModifiedAt),
            optionalValue(systemFields),
            int(needsUpload)};
}

DatabaseArguments NoteMeta::primaryKey() const
{
    return {uuidText(noteID)};
}

NoteMeta NoteMeta::read(const DatabaseRows &rows, const QList<int> &at)
{
    // Fills the struct by position, so the order of its fields in the header counts here as well,
    // unlike in StoredNote::read, which names them. Two flags in the wrong order would swap
    // silently.
    return {readUuid(rows, at[0]),
            rows.value<bool>(at[1]),
            rows.value<bool>(at[2]),
            readDate(rows, at[3]),
            readDate(rows, at[4]),
            rows.value<std::optional<QByteArray>>(at[5]),
            rows.value<bool>(at[6])};
}

// MARK: - StoredSetting

const RecordTable &StoredSetting::table()
{
    // The first list has a column that is itself called key; the last one makes it the primary
    // key, so saving a setting under an existing key overwrites its row.
    static const RecordTable table(
        u"setting"_s, {u"key"_s, u"value"_s, u"modifiedAt"_s, u"systemFields"_s, u"needsUpload"_s}, {u"key"_s});
    return table;
}

DatabaseArguments StoredSetting::values() const
{
    return {key, value, dateValue(modifiedAt), optionalValue(systemFields), int(needsUpload)};
}

DatabaseArguments StoredSetting::primaryKey() const
{
    return {key};
}

StoredSetting StoredSetting::read(const DatabaseRows &rows, const QList<int> &at)
{
    return {rows.value<QString>(at[0]), rows.value<QString>(at[1]), readDate(rows, at[2]),
            rows.value<std::optional<QByteArray>>(at[3]), rows.value<bool>(at[4])};
}

// MARK: - NoteVersion

const RecordTable &NoteVersion::table()
{
    static const RecordTable table(u"noteVersion"_s, {u"id"_s, u"noteID"_s, u"body"_s, u"savedAt"_s}, {u"id"_s});
    return table;
}

DatabaseArguments NoteVersion::values() const
{
    // A new version has no id yet, so none is given and the database numbers the row.
    return {optionalValue(id), uuidText(noteID), body, dateValue(savedAt)};
}

DatabaseArguments NoteVersion::primaryKey() const
{
    // Without an id the key test compares with NULL, which matches no row in SQL. So save() on a
    // new version finds nothing to update and inserts, and saving the same record twice adds two
    // rows.
    return {optionalValue(id)};
}

NoteVersion NoteVersion::read(const DatabaseRows &rows, const QList<int> &at)
{
    return {rows.value<std::optional<qint64>>(at[0]), readUuid(rows, at[1]), rows.value<QString>(at[2]),
            readDate(rows, at[3])};
}

// MARK: - StoredAttachment

const RecordTable &StoredAttachment::table()
{
    // The path alone is the key and zone is an ordinary column, so one path cannot have rows in
    // two zones. A changed relPath is a new key: update() would look for the new path and leave
    // the old row.
    static const RecordTable table(
        u"attachment"_s, {u"relPath"_s, u"hash"_s, u"systemFields"_s, u"needsUpload"_s, u"zone"_s}, {u"relPath"_s});
    return table;
}

DatabaseArguments StoredAttachment::values() const
{
    return {relPath, hash, optionalValue(systemFields), int(needsUpload), zone};
}

DatabaseArguments StoredAttachment::primaryKey() const
{
    return {relPath};
}

StoredAttachment StoredAttachment::read(const DatabaseRows &rows, const QList<int> &at)
{
    return {rows.value<QString>(at[0]), rows.value<QString>(at[1]), rows.value<std::optional<QByteArray>>(at[2]),
            rows.value<bool>(at[3]), rows.value<QString>(at[4])};
}

// MARK: - PendingDelete

const RecordTable &PendingDelete::table()
{
    // The key is name and zone together, so the same record name can wait for deletion in two
    // zones at once.
    static const RecordTable table(u"pendingDelete"_s, {u"recordName"_s, u"systemFields"_s, u"zone"_s},
                                   {u"recordName"_s, u"zone"_s});
    return table;
}

DatabaseArguments PendingDelete::values() const
{
    return {recordName, optionalValue(systemFields), zone};
}

DatabaseArguments PendingDelete::primaryKey() const
{
    // In the order of the key list above. Callers of fetchOne and remove pass their key directly
    // and must give both values in this order too.
    return {recordName, zone};
}

PendingDelete PendingDelete::read(const DatabaseRows &rows, const QList<int> &at)
{
    return {rows.value<QString>(at[0]), rows.value<std::optional<QByteArray>>(at[1]), rows.value<QString>(at[2])};
}

// MARK: - SharedFolder

const RecordTable &SharedFolder::table()
{
    static const RecordTable table(u"sharedFolder"_s,
                                   {u"zone"_s, u"mount"_s, u"title"_s, u"isOwner"_s, u"permission"_s,
                                    u"participants"_s, u"modifiedAt"_s, u"systemFields"_s, u"needsUpload"_s},
                                   {u"zone"_s});
    return table;
}

SharedFolder SharedFolder::make(const QString &zone, const QString &mount, const QString &title, bool isOwner,
                                const QDateTime &now)
{
    // Permission, participants and needsUpload are left to the defaults in the struct:
    // "readWrite", empty and true. Changing those defaults changes what a new folder starts with.
    SharedFolder folder;
    folder.zone = zone;
    folder.mount = mount;
    folder.title = title;
    folder.isOwner = isOwner;
    folder.modifiedAt = now;
    return folder;
}

bool SharedFolder::isReadOnly() const
{
    return !isOwner && permission == u"readOnly"_s;
}

QStringList SharedFolder::participantNames() const
{
    // Skipping empty pieces makes an empty text give an empty list instead of one nameless
    // participant.
    return participants.split(u'\n', Qt::SkipEmptyParts);
}

DatabaseArguments SharedFolder::values() const
{
    return {zone,         mount, title, int(isOwner), permission, participants, dateValue(modifiedAt),
            optionalValue(systemFields), int(needsUpload)};
}

DatabaseArguments SharedFolder::primaryKey() const
{
    return {zone};
}

SharedFolder SharedFolder::read(const DatabaseRows &rows, const QList<int> &at)
{
    return {rows.value<QString>(at[0]), rows.value<QString>(at[1]), rows.value<QString>(at[2]),
            rows.value<bool>(at[3]),    rows.value<QString>(at[4]), rows.value<QString>(at[5]),
            readDate(rows, at[6]),      rows.value<std::optional<QByteArray>>(at[7]), rows.value<bool>(at[8])};
}

// MARK: - MirrorFile

const RecordTable &MirrorFile::table()
{
    static const RecordTable table(u"mirrorFile"_s,
                                   {u"noteID"_s, u"relPath"_s, u"fileID"_s, u"mtime"_s, u"size"_s, u"hash"_s},
                                   {u"noteID"_s});
    return table;
}

DatabaseArguments MirrorFile::values() const
{
    // mtime is a plain double in the record too, so it goes in without the cut to whole
    // milliseconds that dateValue makes.
    return {uuidText(noteID), relPath, optionalValue(fileID), mtime, size, hash};
}

DatabaseArguments MirrorFile::primaryKey() const
{
    return {uuidText(noteID)};
}

MirrorFile MirrorFile::read(const DatabaseRows &rows, const QList<int> &at)
{
    return {readUuid(rows, at[0]),      rows.value<QString>(at[1]), rows.value<std::optional<qint64>>(at[2]),
            rows.value<double>(at[3]),  rows.value<qint64>(at[4]),  rows.value<QString>(at[5])};
}

// MARK: - NoteListRow

QString NoteListRow::folderPath() const
{
    return parentPath(relPath);
}

QList<NoteListRow> NoteListRow::readAll(DatabaseRows &rows)
{
    // There is no table() for this type, so the names are listed here, in the order of the
    // struct's fields. The query must return columns with exactly these names, giving pinned and
    // favorite a 0 where a note has no metadata, since NULL in a required column fails the read.
    static const QStringList columns = {u"id"_s,         u"title"_s,      u"preview"_s,  u"relPath"_s, u"createdAt"_s,
                                        u"modifiedAt"_s, u"isTrashed"_s, u"isLocked"_s, u"pinned"_s,  u"favorite"_s};
    // Steps `rows` to its end, so the statement has nothing left to read afterwards. Names are
    // looked up at the first row; an empty result gives an empty list without any lookup.
    return LocalStoreRecord::readEach(rows, columns, [](const DatabaseRows &row, const QList<int> &at) {
        return NoteListRow{readUuid(row, at[0]),       row.value<QString>(at[1]), row.value<QString>(at[2]),
                           row.value<QString>(at[3]),  readDate(row, at[4]),      readDate(row, at[5]),
                           row.value<bool>(at[6]),     row.value<bool>(at[7]),    row.value<bool>(at[8]),
                           row.value<bool>(at[9])};
    });
}

// MARK: - Hashing

size_t qHash(const DatabaseArguments &values, size_t seed)
{
    // Each result seeds the next, so the order of the values counts. An empty list returns the
    // seed unchanged.
    for (const DatabaseValue &value : values) {
        seed = std::visit(
            [&](const auto &v) -> size_t {
                // An empty value has nothing to hash but its type's index. The index goes in for
                // the others as well, so an integer 1 and a real 1.0 are hashed as different
                // values.
                if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>)
                    return qHashMulti(seed, value.storage().index());
                else return qHashMulti(seed, value.storage().index(), v);
            },
            value.storage());
    }
    return seed;
}

// Going through values() turns dates into seconds, so a local and a UTC date of the same instant,
// which compare equal, also hash alike. Each call builds the whole list of values, the note's body
// included.
size_t qHash(const StoredNote &record, size_t seed) { return qHash(record.values(), seed); }
size_t qHash(const NoteMeta &record, size_t seed) { return qHash(record.values(), seed); }
size_t qHash(const StoredSetting &record, size_t seed) { return qHash(record.values(), seed); }
size_t qHash(const NoteVersion &record, size_t seed) { return qHash(record.values(), seed); }
size_t qHash(const StoredAttachment &record, size_t seed) { return qHash(record.values(), seed); }
size_t qHash(const PendingDelete &record, size_t seed) { return qHash(record.values(), seed); }
size_t qHash(const SharedFolder &record, size_t seed) { return qHash(record.values(), seed); }
size_t qHash(const MirrorFile &record, size_t seed) { return qHash(record.values(), seed); }

size_t qHash(const NoteListRow &row, size_t seed)
{
    // Without values() to go through, the fields are hashed directly; a field added to the struct
    // should be added here too.
    return qHashMulti(seed, row.id, row.title, row.preview, row.relPath, row.createdAt, row.modifiedAt,
                      row.isTrashed, row.isLocked, row.pinned, row.favorite);
}

} // namespace wenk

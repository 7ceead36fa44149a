// Note rows: bodies and their versions, paths, the Trash, removal with the
// server deletions it queues, and the flag rows.
#include "Database/LocalStore.h"

#include "Model/LockedText.h"
#include "Model/Note.h"
#include "Platform/ContentHash.h"

namespace wenk {

using namespace Qt::StringLiterals;
using LocalStoreValue::uuidText;

namespace {

// Adds one version and prunes the note back to its limit in the same transaction, so the two
// cannot come apart. With 20 versions stored, the new one makes 21, the count passes the limit,
// and the delete drops the oldest. The caller decides whether a body is worth keeping.
void insertVersion(DatabaseConnection &db, const QUuid &id, const QString &body, const QDateTime &savedAt)
{
    LocalStoreRecord::insert(db, NoteVersion{std::nullopt, id, body, savedAt});
    const QString noteID = uuidText(id);
    // Counted on the note's index alone: each version's date lies behind its
    // body, in the body's overflow pages, and the pruning reads every date.
    // Most notes keep fewer versions than that, and then nothing goes.
    if (db.fetchValue<qint64>(u"SELECT count(*) FROM noteVersion WHERE noteID = ?"_s, noteID).value_or(0)
        <= LocalStore::keptVersions)
        return;
    // Among versions saved at the same moment the larger id counts as the newer. versions() sorts
    // the same way, so what is pruned is always the tail of the list it returns.
    db.execute(u"DELETE FROM noteVersion WHERE noteID = ? AND id NOT IN\n"
               u"  (SELECT id FROM noteVersion WHERE noteID = ? ORDER BY savedAt DESC, id DESC LIMIT ?)"_s,
               noteID, noteID, LocalStore::keptVersions);
}

// A note that is now locked keeps no earlier body in the clear.
void removePlainVersions(DatabaseConnection &db, const QUuid &id)
{
    // The ids are gathered first and the rows deleted after the inner block has closed the query:
    // SQLite leaves it undefined what a running SELECT sees of rows deleted from its own table.
    // The lock test is C++ code, so SQL alone cannot pick the rows.
    QList<qint64> plain;
    {
        auto rows = db.query(u"SELECT id, body FROM noteVersion WHERE noteID = ?"_s, uuidText(id));
        while (rows.next())
            if (!LockedText::isLockedText(rows.text(1))) plain.append(rows.integer(0));
    }
    for (const qint64 version : std::as_const(plain)) db.execute(u"DELETE FROM noteVersion WHERE id = ?"_s, version);
}

} // namespace

// MARK: - Bodies

bool StoredNote::setBody(DatabaseConnection &db, const QString &text)
{
    // Must be read before the body is replaced. The result is true only for the step from plain to
    // locked; new locked text over locked text returns false, though plain versions are still
    // removed. Only this object changes here, and the caller has to write the row.
    const bool wasLocked = LockedText::isLockedText(body);
    body = text;
    contentHash = sha256Hex(text);
    isLocked = LockedText::isLockedText(text);
    std::tie(title, preview) = Note::makeSynced(text, relPath);
    if (!isLocked) return false;
    removePlainVersions(db, id);
    return !wasLocked;
}

bool StoredNote::setBodyKeepingVersion(DatabaseConnection &db, const QString &text, const QDateTime &savedAt)
{
    // Returning early keeps an unchanged text from adding a version equal to the current body.
    if (text == body) return false;
    // Locking keeps the plain body only in the lock's sealed form.
    const bool plainIntoLocked = LockedText::isLockedText(text) && !LockedText::isLockedText(body);
    // Has to come before setBody, which overwrites the old body. An empty body is not worth a
    // version, and a plain one stored here while locking would be deleted again at once by
    // removePlainVersions.
    if (!body.isEmpty() && !plainIntoLocked) insertVersion(db, id, body, savedAt);
    return setBody(db, text);
}

std::optional<StoredNote> LocalStore::note(DatabaseConnection &db, const QUuid &id)
{
    return LocalStoreRecord::fetchOne<StoredNote>(db, {uuidText(id)});
}

void LocalStore::insertNote(DatabaseConnection &db, const StoredNote &note)
{
    LocalStoreRecord::insert(db, note);
}

std::optional<QString> LocalStore::readStoredBody(DatabaseConnection &db, const QUuid &id)
{
    auto rows = db.query(u"SELECT body FROM note WHERE id = ?"_s, uuidText(id));
    // No value means no row; a note whose body is empty still gives a value, the empty string.
    if (!rows.next()) return std::nullopt;
    return rows.value<QString>(0);
}

bool LocalStore::saveBody(DatabaseConnection &db, const QUuid &id, const QString &text, const QDateTime &modifiedAt,
                          double windowSeconds, const QDateTime &now)
{
    auto row = note(db, id);
    if (!row || row->body == text) return false;
    bool locked = false;
    std::optional<double> newest;
    if (windowSeconds > 0)
        newest = db.fetchValue<double>(u"SELECT MAX(savedAt) FROM noteVersion WHERE noteID = ?"_s, uuidText(id));
    // With a window of 600 seconds and the newest version saved at 12:00, a save at 12:05 (300 <
    // 600) replaces the body without a version, while one at 12:10 (600 is not below 600) keeps
    // the old body. The age is measured with `now`, which also dates the version, not with
    // `modifiedAt`. A window of 0 skips the query and leaves `newest` empty.
    if (newest && LocalStoreValue::dateValue(now) - *newest < windowSeconds) locked = row->setBody(db, text);
    else locked = row->setBodyKeepingVersion(db, text, now);
    row->modifiedAt = modifiedAt;
    row->needsUpload = true;
    LocalStoreRecord::update(db, *row);
    return locked;
}

void LocalStore::setRelPath(DatabaseConnection &db, const QUuid &id, const QString &relPath,
                            const QDateTime &modifiedAt)
{
    auto row = note(db, id);
    if (!row || row->relPath == relPath) return;
    row->relPath = relPath;
    // The title and preview are made from the path as well as the body, so they are made anew
    // here. The content hash depends on the body alone and stays.
    std::tie(row->title, row->preview) = Note::makeSynced(row->body, relPath);
    row->modifiedAt = modifiedAt;
    row->needsUpload = true;
    LocalStoreRecord::update(db, *row);
}

void LocalStore::setTrashed(DatabaseConnection &db, const QUuid &id, bool trashed, const QDateTime &modifiedAt)
{
    auto row = note(db, id);
    // Setting the state a note already has must not move its date or cause another upload.
    if (!row || row->isTrashed == trashed) return;
    row->isTrashed = trashed;
    row->modifiedAt = modifiedAt;
    row->needsUpload = true;
    LocalStoreRecord::update(db, *row);
}

// MARK: - Removal

void LocalStore::removeNote(DatabaseConnection &db, const QUuid &id, bool queue, const QDateTime &now)
{
    // The note and its flags are handled apart, so flags are removed even when the note row is
    // already gone. Both rows are fetched before they are deleted because the queued deletions
    // need their server metadata, and the note's its zone.
    const QString noteID = uuidText(id);
    if (const auto row = note(db, id)) {
        if (!row->body.isEmpty()) insertVersion(db, id, row->body, now);
        LocalStoreRecord::remove<StoredNote>(db, row->primaryKey());
        // Queued whether or not the note reached the server: the server
        // answers for a record it does not know.
        if (queue) savePendingDelete(db, {u"Note:"_s + noteID, row->systemFields, row->zone});
    }
    if (const auto flags = meta(db, id)) {
        LocalStoreRecord::remove<NoteMeta>(db, flags->primaryKey());
        // Flags always live in the own zone.
        if (queue && flags->systemFields) savePendingDelete(db, {u"NoteMeta:"_s + noteID, flags->systemFields, QString()});
    }
}

std::optional<PendingDelete> LocalStore::fetchPendingDelete(DatabaseConnection &db, const QString &recordName,
                                                            const QString &zone)
{
    // The name and zone together are the key: the same record name in two zones makes two separate
    // deletions.
    return LocalStoreRecord::fetchOne<PendingDelete>(db, {recordName, zone});
}

void LocalStore::removePendingDelete(DatabaseConnection &db, const QString &recordName, const QString &zone)
{
    db.execute(u"DELETE FROM pendingDelete WHERE recordName = ? AND zone = ?"_s, recordName, zone);
}

void LocalStore::savePendingDelete(DatabaseConnection &db, const PendingDelete &deletion)
{
    LocalStoreRecord::save(db, deletion);
}

// MARK: - Flags

LocalStore::MetaChange LocalStore::pinning(bool pinned, const QDateTime &date)
{
    // Captures by value, since the change may run after this call has returned. It touches only
    // the pin and its date, so pinning does not make the favourite flag look newly changed.
    return [pinned, date](NoteMeta &meta) {
        meta.pinned = pinned;
        meta.pinnedModifiedAt = date;
    };
}

LocalStore::MetaChange LocalStore::favouriting(bool favorite, const QDateTime &date)
{
    return [favorite, date](NoteMeta &meta) {
        meta.favorite = favorite;
        meta.favoriteModifiedAt = date;
    };
}

std::optional<NoteMeta> LocalStore::meta(DatabaseConnection &db, const QUuid &id)
{
    return LocalStoreRecord::fetchOne<NoteMeta>(db, {uuidText(id)});
}

void LocalStore::updateMeta(DatabaseConnection &db, const QUuid &id, const MetaChange &change)
{
    // The starting date of both flags in a new row. Pinning a note without flags sets the pin's
    // date, while the favourite's stays at this oldest value, showing it was not set by the user's
    // change.
    static const QDateTime epoch = LocalStoreValue::date(0);
    NoteMeta row = meta(db, id).value_or(NoteMeta{id, false, false, epoch, epoch, std::nullopt, false});
    change(row);
    row.needsUpload = true;
    LocalStoreRecord::save(db, row);
}

// MARK: - One-call forms

std::optional<StoredNote> LocalStore::note(const QUuid &id) const
{
    // The connection argument selects the static form. Calling the one-call form inside the block
    // would start a second block of the same store, which throws.
    return read([&](DatabaseConnection &db) { return note(db, id); });
}

StoredNote LocalStore::createNote(const QString &text, const std::optional<QString> &relPath, const QUuid &id,
                                  const QDateTime &createdAt, const std::optional<QDateTime> &modifiedAt) const
{
    StoredNote row = StoredNote::make(text, relPath, id, createdAt, modifiedAt);
    // If the id is taken, the insert throws and no row is returned, so a returned note is a
    // committed one.
    write([&](DatabaseConnection &db) { insertNote(db, row); });
    return row;
}

void LocalStore::saveBody(const QUuid &id, const QString &text, const QDateTime &modifiedAt, double windowSeconds,
                          const QDateTime &now) const
{
    const bool locked =
        write([&](DatabaseConnection &db) { return saveBody(db, id, text, modifiedAt, windowSeconds, now); });
    // Runs only after write() has returned and so committed: purging must happen outside any
    // block, and a failed save throws before reaching it.
    if (locked) purgeDeletedText();
}

void LocalStore::setRelPath(const QUuid &id, const QString &relPath, const QDateTime &modifiedAt) const
{
    write([&](DatabaseConnection &db) { setRelPath(db, id, relPath, modifiedAt); });
}

void LocalStore::setTrashed(const QUuid &id, bool trashed, const QDateTime &modifiedAt) const
{
    write([&](DatabaseConnection &db) { setTrashed(db, id, trashed, modifiedAt); });
}

void LocalStore::removeNote(const QUuid &id, const QDateTime &now) const
{
    write([&](DatabaseConnection &db) { removeNote(db, id, true, now); });
}

void LocalStore::setPinned(const QUuid &id, bool pinned, const QDateTime &date) const
{
    write([&](DatabaseConnection &db) { updateMeta(db, id, pinning(pinned, date)); });
}

void LocalStore::setFavorite(const QUuid &id, bool favorite, const QDateTime &date) const
{
    write([&](DatabaseConnection &db) { updateMeta(db, id, favouriting(favorite, date)); });
}

std::optional<NoteMeta> LocalStore::meta(const QUuid &id) const
{
    return read([&](DatabaseConnection &db) { return meta(db, id); });
}

} // namespace wenk

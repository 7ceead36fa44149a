// Reads over the library: counts, the note list, search and versions, their
// asynchronous forms and the observed note list.
#include "Database/LocalStore.h"

#include "Platform/FullTextQuery.h"

#include <QPromise>
#include <QThreadPool>

namespace wenk {

using namespace Qt::StringLiterals;
using LocalStoreValue::uuidText;

namespace {

// The LEFT JOIN keeps notes without a flag row, and COALESCE turns their missing flags into 0. The
// body is left out, so a list does not carry every text. search() spells out the same columns for
// the same reader, NoteListRow::readAll; change both together.
const QString noteListSelect =
    u"SELECT n.id, n.title, n.preview, n.relPath, n.createdAt, n.modifiedAt, n.isTrashed, n.isLocked, "
    u"COALESCE(m.pinned, 0) AS pinned, COALESCE(m.favorite, 0) AS favorite "
    u"FROM note n LEFT JOIN noteMeta m ON m.noteID = n.id"_s;

// Runs `fetch` in a read on the global pool; the future carries its result,
// or the very error it threw.
template <typename T, typename Fetch>
QFuture<T> readLater(std::shared_ptr<Database> database, Fetch fetch)
{
    // Shared because a QPromise can be moved but not copied, while the task may be held in a
    // copyable function object.
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    // The task owns the database pointer and the fetch, so the read can still finish after the
    // store that asked for it is gone.
    QThreadPool::globalInstance()->start([promise, database = std::move(database), fetch = std::move(fetch)] {
        try {
            promise->addResult(database->read(fetch));
        } catch (...) {
            // An exception must not leave a pool task, so it is stored and rethrown to whoever
            // takes the future's result.
            promise->setException(std::current_exception());
        }
        // Reached on success and failure alike, so whoever waits on the future is released either
        // way.
        promise->finish();
    });
    return future;
}

} // namespace

// MARK: - Database level

qint64 LocalStore::pendingUploadCount(DatabaseConnection &db)
{
    // "needsUpload = 1", not the bare flag: only a comparison can use the
    // flag's index, and without it the count reads every body to reach the
    // flag stored behind it.
    return db.fetchValue<qint64>(u"SELECT (SELECT COUNT(*) FROM note WHERE needsUpload = 1)"
                                 u" + (SELECT COUNT(*) FROM noteMeta WHERE needsUpload)"
                                 u" + (SELECT COUNT(*) FROM setting WHERE needsUpload)"
                                 u" + (SELECT COUNT(*) FROM pendingDelete)"
                                 u" + (SELECT COUNT(*) FROM attachment WHERE needsUpload)"
                                 u" + (SELECT COUNT(*) FROM sharedFolder WHERE needsUpload)"_s)
        .value_or(0);
}

QStringList LocalStore::attachmentPaths(DatabaseConnection &db)
{
    QStringList paths;
    auto rows = db.query(u"SELECT relPath FROM attachment"_s);
    while (rows.next()) paths.append(rows.text(0));
    return paths;
}

bool LocalStore::hasServerState(DatabaseConnection &db)
{
    // EXISTS stops at the first match, so one uploaded note is enough to settle the answer. Only
    // notes and flags are looked at, not settings, attachments or shared folders.
    return db.fetchValue<bool>(u"SELECT EXISTS(SELECT 1 FROM note WHERE systemFields IS NOT NULL)\n"
                               u"    OR EXISTS(SELECT 1 FROM noteMeta WHERE systemFields IS NOT NULL)"_s)
        .value_or(false);
}

qint64 LocalStore::conflictCount(DatabaseConnection &db)
{
    // Word for word the condition of the index that holds only the conflict
    // copies (note_on_conflictRows), so the count reads just those.
    return db.fetchValue<qint64>(u"SELECT COUNT(*) FROM note WHERE isTrashed = 0 AND (title LIKE '%(conflict,%' OR "
                                 u"relPath LIKE '%(conflict,%')"_s)
        .value_or(0);
}

bool LocalStore::anyInSharedZone(DatabaseConnection &db)
{
    // "zone != ''" as written in note_on_sharedZone's condition, so that
    // index answers, not a walk past every body to the zone behind it.
    return db.fetchValue<bool>(u"SELECT EXISTS(SELECT 1 FROM note WHERE zone != '') "
                               u"OR EXISTS(SELECT 1 FROM attachment WHERE zone != '')"_s)
        .value_or(false);
}

QList<NoteListRow> LocalStore::noteList(DatabaseConnection &db, bool includeTrashed)
{
    // Locked notes are listed here, unlike in search(). Notes with the same modification date come
    // in no fixed order.
    auto rows = db.query(noteListSelect + (includeTrashed ? QString() : u" WHERE n.isTrashed = 0"_s) +
                         u" ORDER BY n.modifiedAt DESC"_s);
    return NoteListRow::readAll(rows);
}

QList<NoteListRow> LocalStore::search(DatabaseConnection &db, const QString &text, int limit)
{
    // No pattern means the text holds no words. Returning here keeps an empty expression from
    // reaching MATCH.
    const auto pattern = FullTextQuery::prefixPattern(text);
    if (!pattern) return {};
    // bm25() gives better matches smaller numbers, so the plain ascending order puts the best
    // first; 5.0 and 1.0 weigh the table's columns in their order, title then body. The join
    // relies on each search row having the rowid of its note, which is why the note table's rowids
    // must not be renumbered.
    auto rows = db.query(
        u"SELECT n.id, n.title, n.preview, n.relPath, n.createdAt, n.modifiedAt, n.isTrashed, n.isLocked,\n"
        u"       COALESCE(m.pinned, 0) AS pinned, COALESCE(m.favorite, 0) AS favorite\n"
        u"FROM note n LEFT JOIN noteMeta m ON m.noteID = n.id JOIN noteSearch s ON s.rowid = n.rowid\n"
        u"WHERE noteSearch MATCH ? AND n.isTrashed = 0 AND n.isLocked = 0\n"
        u"ORDER BY bm25(noteSearch, 5.0, 1.0) LIMIT ?"_s,
        *pattern, limit);
    return NoteListRow::readAll(rows);
}

QList<NoteVersion> LocalStore::versions(DatabaseConnection &db, const QUuid &id)
{
    // The id settles ties between versions saved at the same moment, matching the order by which
    // insertVersion prunes.
    return LocalStoreRecord::fetch<NoteVersion>(
        db, u"SELECT * FROM noteVersion WHERE noteID = ? ORDER BY savedAt DESC, id DESC"_s, {uuidText(id)});
}

// MARK: - One-call reads

qint64 LocalStore::pendingUploadCount() const
{
    return read([](DatabaseConnection &db) { return pendingUploadCount(db); });
}

bool LocalStore::hasServerState() const
{
    return read([](DatabaseConnection &db) { return hasServerState(db); });
}

qint64 LocalStore::conflictCount() const
{
    return read([](DatabaseConnection &db) { return conflictCount(db); });
}

QList<StoredNote> LocalStore::allNotes() const
{
    return read([](DatabaseConnection &db) { return LocalStoreRecord::fetchAll<StoredNote>(db); });
}

qint64 LocalStore::noteCount() const
{
    // Counts every row, notes in the Trash included.
    return read([](DatabaseConnection &db) { return db.fetchValue<qint64>(u"SELECT COUNT(*) FROM note"_s).value_or(0); });
}

// MARK: - Asynchronous reads

QFuture<QList<NoteListRow>> LocalStore::noteList(bool includeTrashed) const
{
    // The flag is captured by value, as are the arguments of the other asynchronous reads: the
    // task may run after this call has returned, when references to its parameters would dangle.
    return readLater<QList<NoteListRow>>(m_writer,
                                         [includeTrashed](DatabaseConnection &db) { return noteList(db, includeTrashed); });
}

QFuture<std::optional<StoredNote>> LocalStore::noteAsync(const QUuid &id) const
{
    return readLater<std::optional<StoredNote>>(m_writer, [id](DatabaseConnection &db) { return note(db, id); });
}

QFuture<std::optional<QString>> LocalStore::noteBody(const QUuid &id) const
{
    // The future tells three outcomes apart: a body, no value when the note does not exist, and an
    // exception when the read failed.
    return readLater<std::optional<QString>>(m_writer, [id](DatabaseConnection &db) { return readStoredBody(db, id); });
}

QFuture<QList<NoteListRow>> LocalStore::search(const QString &text, int limit) const
{
    // Checked on the calling thread, so a text without words gets a finished, empty future without
    // taking a pool thread or a database read.
    if (FullTextQuery::tokens(text).isEmpty()) return QtFuture::makeReadyFuture(QList<NoteListRow>());
    return readLater<QList<NoteListRow>>(m_writer,
                                         [text, limit](DatabaseConnection &db) { return search(db, text, limit); });
}

QFuture<QList<NoteVersion>> LocalStore::versions(const QUuid &id) const
{
    return readLater<QList<NoteVersion>>(m_writer, [id](DatabaseConnection &db) { return versions(db, id); });
}

DatabaseObservation LocalStore::observeNoteList(bool includeTrashed, std::function<void(const DatabaseError &)> onError,
                                                std::function<void(const QList<NoteListRow> &)> onChange) const
{
    // Shares the query of noteList(), so the observed list has the same rows and order as one
    // fetched once. observe() takes the change handler before the error handler, the reverse of
    // this method's parameters. `includeTrashed` is fixed for the life of the observation; showing
    // or hiding the Trash needs a new one.
    return m_writer->observe([includeTrashed](DatabaseConnection &db) { return noteList(db, includeTrashed); },
                             std::move(onChange), std::move(onError));
}

} // namespace wenk

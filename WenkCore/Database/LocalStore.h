#pragma once

#include "Database/LocalStoreRecords.h"
#include "Platform/Database.h"

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace wenk {

// The local database of the synced library ("Synced.sqlite"): the notes, their
// flags, versions and pending deletions, synced settings, the sync side's
// state, attachments, shared folders, the folder mirror's memory and a
// full-text table of the notes. The one way into that file.
//
// Every operation exists at database level, taking the connection of a block
// its caller runs (so several share one transaction), and most also as a
// one-call form that runs one block of its own. Errors are the database's,
// passed on unchanged; a block that throws leaves no trace. A one-call form
// must not be called inside a block of the same store: it throws at once.
//
// The store holds nothing but its writer, so any thread may use it. Nothing
// VACUUMs the file: that may renumber the rows the full-text table points at.
class LocalStore {
public:
    // The migrations, in order: "v1", "v2-attachments", "v3-sharing".
    static const QStringList &migrationIdentifiers();

    // Opens (creating the file and its folder) the database at `path` with
    // every migration applied. Throws FileError or DatabaseError.
    static std::shared_ptr<LocalStore> open(const QString &path);
    // A store over a new private in-memory database (one connection).
    static std::shared_ptr<LocalStore> inMemory();
    // Keeps `writer` and applies the missing migrations, each in its own
    // write with its identifier; throws the error of the one that failed,
    // the ones before it staying applied.
    explicit LocalStore(std::shared_ptr<Database> writer);
    // The connection settings the store's databases use: deleted text is
    // overwritten in the file, not left in free pages; the file is mapped.
    static DatabaseConfiguration configuration();

    const std::shared_ptr<Database> &writer() const { return m_writer; }

    // Copies the whole database into a new single-connection database at
    // `path` (its folder made when missing), all pages in one step.
    void backup(const QString &path) const;

    // One transaction: commits when the block returns, rolls back when it throws.
    template <typename Block>
    auto write(Block &&block) const
    {
        return m_writer->write(std::forward<Block>(block));
    }
    // A consistent view of every write committed before it began.
    template <typename Block>
    auto read(Block &&block) const
    {
        return m_writer->read(std::forward<Block>(block));
    }

    // ---- Note bodies, versions and deletions ----

    // Versions kept per note.
    static constexpr int keptVersions = 20;

    static std::optional<StoredNote> note(DatabaseConnection &db, const QUuid &id);
    // Fails when a note with the id exists.
    static void insertNote(DatabaseConnection &db, const StoredNote &note);
    // "SELECT body FROM note WHERE id = ?": the source of the synced
    // library's body cache. Nothing when there is no row.
    static std::optional<QString> readStoredBody(DatabaseConnection &db, const QUuid &id);
    // An edited body: nothing when the note is missing or the text is its
    // body. The replaced body becomes a version unless the newest version is
    // younger than `windowSeconds` (0 keeps one every time); then the row
    // takes `modifiedAt` and is marked for upload. Returns true when the body
    // turned into the locked form, whose plain text the caller purges from
    // the file once its write committed (purgeDeletedText).
    static bool saveBody(DatabaseConnection &db, const QUuid &id, const QString &text, const QDateTime &modifiedAt,
                         double windowSeconds, const QDateTime &now = QDateTime::currentDateTime());
    // Nothing when the note is missing or already there; else a new path,
    // title and preview, the time, and marked for upload.
    static void setRelPath(DatabaseConnection &db, const QUuid &id, const QString &relPath,
                           const QDateTime &modifiedAt);
    static void setTrashed(DatabaseConnection &db, const QUuid &id, bool trashed, const QDateTime &modifiedAt);
    // Removes the note (its last body kept as a version) and its flags;
    // with `queue`, the server deletions they need ("Note:<UUID>" always,
    // "NoteMeta:<UUID>" when the flags reached the server).
    static void removeNote(DatabaseConnection &db, const QUuid &id, bool queue,
                           const QDateTime &now = QDateTime::currentDateTime());
    static std::optional<PendingDelete> fetchPendingDelete(DatabaseConnection &db, const QString &recordName,
                                                           const QString &zone);
    static void removePendingDelete(DatabaseConnection &db, const QString &recordName, const QString &zone);
    // Updates the deletion with the same record name and zone, or adds it.
    static void savePendingDelete(DatabaseConnection &db, const PendingDelete &deletion);

    std::optional<StoredNote> note(const QUuid &id) const;
    // Inserts StoredNote::make's row and returns it.
    StoredNote createNote(const QString &text, const std::optional<QString> &relPath, const QUuid &id,
                          const QDateTime &createdAt, const std::optional<QDateTime> &modifiedAt = std::nullopt) const;
    // Also purges the plain text of a body that was locked.
    void saveBody(const QUuid &id, const QString &text, const QDateTime &modifiedAt, double windowSeconds,
                  const QDateTime &now = QDateTime::currentDateTime()) const;
    void setRelPath(const QUuid &id, const QString &relPath, const QDateTime &modifiedAt) const;
    void setTrashed(const QUuid &id, bool trashed, const QDateTime &modifiedAt) const;
    // Queues the server deletions.
    void removeNote(const QUuid &id, const QDateTime &now = QDateTime::currentDateTime()) const;

    // Drops the words of removed text from the full-text table's segments and
    // empties the write-ahead log into the file, so text that was taken out
    // (a body that was locked) is nowhere in the files. Outside any block.
    void purgeDeletedText() const;

    // ---- Note flags ----

    // A change of a note's flag row, applied in memory before it is saved.
    using MetaChange = std::function<void(NoteMeta &)>;
    static MetaChange pinning(bool pinned, const QDateTime &date);
    static MetaChange favouriting(bool favorite, const QDateTime &date);
    // Applies the change to the note's row (a new one when there is none)
    // and marks it for upload, even when nothing changed.
    static void updateMeta(DatabaseConnection &db, const QUuid &id, const MetaChange &change);
    static std::optional<NoteMeta> meta(DatabaseConnection &db, const QUuid &id);

    void setPinned(const QUuid &id, bool pinned, const QDateTime &date) const;
    void setFavorite(const QUuid &id, bool favorite, const QDateTime &date) const;
    std::optional<NoteMeta> meta(const QUuid &id) const;

    // ---- Queries ----

    // Rows waiting to upload, every pending deletion included.
    static qint64 pendingUploadCount(DatabaseConnection &db);
    // Every attachment's path, in the database's order.
    static QStringList attachmentPaths(DatabaseConnection &db);
    // Whether any note or flag row has reached the server.
    static bool hasServerState(DatabaseConnection &db);
    // Conflict copies not in the Trash.
    static qint64 conflictCount(DatabaseConnection &db);
    // Whether any note or attachment lies in another zone than the own.
    static bool anyInSharedZone(DatabaseConnection &db);
    // Notes newest first with their flags; trashed ones only when asked.
    static QList<NoteListRow> noteList(DatabaseConnection &db, bool includeTrashed);
    // The notes (not trashed, not locked) holding the start of every word of
    // `text`, best first (title matches weigh five times body matches), at
    // most `limit`. Typed text never acts as query syntax; a text without
    // words finds nothing and reads nothing.
    static QList<NoteListRow> search(DatabaseConnection &db, const QString &text, int limit);
    // Newest first.
    static QList<NoteVersion> versions(DatabaseConnection &db, const QUuid &id);

    qint64 pendingUploadCount() const;
    bool hasServerState() const;
    qint64 conflictCount() const;
    QList<StoredNote> allNotes() const;
    qint64 noteCount() const;

    // Read on a worker thread; the futures carry the database's errors.
    QFuture<QList<NoteListRow>> noteList(bool includeTrashed) const;
    QFuture<std::optional<StoredNote>> noteAsync(const QUuid &id) const;
    QFuture<std::optional<QString>> noteBody(const QUuid &id) const;
    QFuture<QList<NoteListRow>> search(const QString &text, int limit) const;
    QFuture<QList<NoteVersion>> versions(const QUuid &id) const;

    // The note list now and after every commit that changed it, on the main
    // thread, until the handle is cancelled or dropped.
    [[nodiscard]] DatabaseObservation
    observeNoteList(bool includeTrashed, std::function<void(const DatabaseError &)> onError,
                    std::function<void(const QList<NoteListRow> &)> onChange) const;

    // ---- Settings, sync state, attachments, shared folders ----

    static std::optional<QString> settingValue(DatabaseConnection &db, const QString &key);
    // Marks the setting for upload with the time, even when the value is the same.
    static void setSetting(DatabaseConnection &db, const QString &key, const QString &value, const QDateTime &date);
    // Nothing for a missing key or a NULL blob.
    static std::optional<QByteArray> syncState(DatabaseConnection &db, const QString &key);
    static void saveSyncState(DatabaseConnection &db, const QString &key, const std::optional<QByteArray> &data);
    static QList<SharedFolder> sharedFolders(DatabaseConnection &db);
    static void saveSharedFolder(DatabaseConnection &db, const SharedFolder &folder);
    // The folder of the zone, made when missing: mounted at "Shared/<name>"
    // (" 2", " 3"... when taken), the name one plain file name from the title.
    static SharedFolder ensureSharedFolder(DatabaseConnection &db, const QString &zone, const QString &title,
                                           const QDateTime &now = QDateTime::currentDateTime());
    // Removes the zone's folder, queueing its server deletion when it had
    // reached the server; its notes stay.
    static void removeSharedFolder(DatabaseConnection &db, const QString &zone);
    // Whether a folder is mounted at exactly `mount`, or a note lies under it
    // (ASCII letters compared without case).
    static bool isMountTaken(DatabaseConnection &db, const QString &mount);
    // The LIKE pattern of every path under the folder `path` (used with
    // "ESCAPE '\'"): its "\", "%" and "_" escaped, then "/%".
    static QString folderLikePattern(const QString &path);

    std::optional<QString> settingValue(const QString &key) const;
    void setSetting(const QString &key, const QString &value, const QDateTime &date) const;
    std::optional<QByteArray> syncState(const QString &key) const;
    void saveSyncState(const QString &key, const std::optional<QByteArray> &data) const;
    // Records a file's bytes (hashed before the write): true when the row
    // was written, false when it already had that hash and server metadata.
    bool recordAttachment(const QString &relPath, const QByteArray &bytes) const;
    QList<SharedFolder> sharedFolders() const;
    // Saves a copy changed now and marked for upload.
    void touchSharedFolder(const SharedFolder &folder, const QDateTime &now = QDateTime::currentDateTime()) const;
    SharedFolder ensureSharedFolder(const QString &zone, const QString &title,
                                    const QDateTime &now = QDateTime::currentDateTime()) const;
    void removeSharedFolder(const QString &zone) const;

private:
    std::shared_ptr<Database> m_writer;
};

// The folder whose mount contains `path` (mount + "/" starts it), the
// longest such mount, the earlier of two equally long; none when no folder does.
std::optional<SharedFolder> sharedFolderContaining(const QString &path, const QList<SharedFolder> &folders);

} // namespace wenk

#pragma once

#include "Database/LocalStore.h"
#include "Sync/SyncRecord.h"

#include <QDateTime>
#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace wenk {

// Attachment files moved inside a write, kept so that they go back when the
// write rolls back: no row ever names a path without its file.
class FileMoves {
public:
    // Renames `from` to `to` (making `to`'s folder), never over an existing
    // file; false, with one log line, when it did not happen.
    bool move(const QString &from, const QString &to);
    // Moves everything back, newest first, and forgets it.
    void undo();
    void forget() { m_moves.clear(); }

private:
    QList<std::pair<QString, QString>> m_moves;
};

// What comes from the server reaches the local database through an Applier:
// fetched records and deletions, zones that went away, records a send
// refused. Every operation runs inside a write its caller holds; none opens
// one. Made afresh for every fetch loop and send round.
struct Applier {
    // This device's name, in the titles of the copies that keep a local text.
    QString device;
    // The folder attachment files lie under, by their `relPath`; without it
    // no attachment file is read, written or moved.
    std::optional<QString> attachmentRoot;
    // The files this applier moved in the current write.
    std::shared_ptr<FileMoves> moves = std::make_shared<FileMoves>();

    Applier(QString device, std::optional<QString> attachmentRoot)
        : device(std::move(device)), attachmentRoot(std::move(attachmentRoot)) {}

    // Runs `block` in one write of `store`; the files moved inside it go
    // back when the write rolls back.
    template <typename Block>
    decltype(auto) write(const LocalStore &store, Block &&block) const
    {
        // Leaving by an exception (the block's, or the commit's) undoes.
        struct Guard {
            FileMoves &moves;
            int before = std::uncaught_exceptions();
            ~Guard() { std::uncaught_exceptions() > before ? moves.undo() : moves.forget(); }
        } guard{*moves};
        moves->forget();
        return store.write(std::forward<Block>(block));
    }

    // ---- Conventions ----

    // Whether a row whose `systemFields` column holds `rowMetadata` already
    // holds the record's version: both carry a change tag and the tags are
    // equal. A NULL or undecodable column never does.
    static bool holdsVersion(const std::optional<QByteArray> &rowMetadata, const SyncRecord &record);
    // The record's metadata for a `systemFields` column.
    static std::optional<QByteArray> metadataColumn(const SyncRecord &record);

    // The title of a new note that keeps a local text: "Plan (conflict, Mac
    // 3 Mar 14:05)", the time in the current time zone, in English whatever
    // the user's language.
    QString copyTitle(const QString &title, const QString &reason,
                      const QDateTime &now = QDateTime::currentDateTime()) const;
    static QString copyDate(const QDateTime &now);

    // Whether a path from a record may name a note or attachment: a
    // non-empty library path (no absolute path, no empty, ".", "..",
    // hidden, control-character or over-long component).
    static bool isSafePath(const QString &path);

    // ---- Shared folders ----

    // A "Share" record: makes the row of a newly joined zone under a free
    // "Shared/<title>" mount, and takes its permission, participants and
    // (over the placeholder title) its title.
    void applyShare(const SyncRecord &record, DatabaseConnection &db) const;
    // A "SharedFolder:" record: the mount, title and time the user's devices
    // gave the zone; a changed mount moves the rows under it (remount). A
    // later local change that waits to upload wins. A mount that another
    // person's zone already has becomes the first free numbered one.
    void applySharedFolder(const SyncRecord &record, DatabaseConnection &db) const;
    // A Note or Attachment record with its "relPath" turned into the library
    // path (a shared zone's path is relative to its folder, whose row is made
    // as a placeholder when the zone is new); nothing when it must not be
    // applied: no relPath, or an unsafe one in any zone (logged).
    std::optional<SyncRecord> localRecord(const SyncRecord &record, DatabaseConnection &db) const;
    // No folder is mounted at exactly `mount` and no note lies under it.
    static bool isMountFree(const QString &mount, DatabaseConnection &db);
    // The row at `mount`, the notes and attachments under its old mount
    // moved along (rebaseMount); the caller writes the row.
    SharedFolder remount(SharedFolder row, const QString &mount, DatabaseConnection &db) const;
    // Moves the note rows under `from` to `to`, numbering a path that
    // another note has (" 2", " 3" before the extension; such rows are
    // marked for upload), and the attachment rows whose new path is free,
    // each with its file when there is an attachment folder: a file that
    // cannot move keeps its row where it was.
    void rebaseMount(DatabaseConnection &db, const QString &from, const QString &to) const;
};

} // namespace wenk

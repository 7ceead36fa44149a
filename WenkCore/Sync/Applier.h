#pragma once

#include "Database/LocalStore.h"
#include "Sync/SyncRecord.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace wenk {

// What an applier does to attachment files inside a write, kept so that it
// goes back when the write rolls back and so that what must wait for the
// commit waits: no row ever names a path without its file, and a page that
// rolled back has trashed nothing.
class FileMoves {
public:
    // Renames `from` to `to` (making `to`'s folder), never over an existing
    // file; false, with one log line, when it did not happen.
    bool move(const QString &from, const QString &to);
    // Writes `bytes` to `path` atomically (making its folder), keeping the
    // bytes it replaces for undo; throws FileError with path and reason.
    // The file hook hears of it after the commit.
    void write(const QString &path, const QByteArray &bytes);
    // After the commit: moves the file at `path` to the Trash when its bytes
    // still hash to `hash`, and tells the file hook; a failed move is logged
    // with `relPath`.
    void trashAfterCommit(const QString &path, const QString &relPath, const QString &hash);
    // A body turned locked in this write: its plain text is purged after the commit.
    void purgeAfterCommit() { m_purge = true; }

    // Puts everything back, newest first, and forgets it.
    void undo();
    // The write committed: runs what waited for it and forgets everything.
    void commit(const LocalStore &store);
    void forget();

private:
    struct Change {
        QString from; // a move's source; empty for a write
        QString to;
        std::optional<QByteArray> replaced; // a write's earlier bytes; none when there was no file
    };
    struct Trash {
        QString path;
        QString relPath;
        QString hash;
    };
    QList<Change> m_changes;
    QList<Trash> m_trash;
    QStringList m_written;
    bool m_purge = false;
};

// Note rows of a fetched page, new and changed, held while the page is
// applied and then written a few hundred per statement: once a write changed
// the full-text index, every later statement flushes it, so a statement per
// note made an index segment per note. Whatever reads or changes the note
// table writes them first.
struct HeldNotes {
    bool holding = false;
    QList<StoredNote> rows;    // new rows, inserted in the order they came
    QList<StoredNote> changed; // rows that exist, written over
    QSet<QUuid> ids;           // of both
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

    // The new notes waiting to be inserted while a page is applied.
    std::shared_ptr<HeldNotes> held = std::make_shared<HeldNotes>();

    // Set when a change applied in the current write removed a note whose
    // own-zone record this device passed over: the server may still hold
    // it there, and the transport fetches no single record, so the fetch
    // starts again from the beginning once the write committed.
    std::shared_ptr<bool> refetch = std::make_shared<bool>(false);

    Applier(QString device, std::optional<QString> attachmentRoot)
        : device(std::move(device)), attachmentRoot(std::move(attachmentRoot)) {}

    // The clock of copies, versions and dates that default to now.
    std::function<QDateTime()> clock;
    QDateTime now() const { return clock ? clock() : QDateTime::currentDateTime(); }
    // The ids of new notes (conflict copies); random unless tests pin them.
    std::function<QUuid()> ids;
    QUuid newID() const { return ids ? ids() : QUuid::createUuid(); }

    // Runs `block` in one write of `store`; the files changed inside it go
    // back when the write rolls back, and what waits for the commit runs
    // after it.
    template <typename Block>
    decltype(auto) write(const LocalStore &store, Block &&block) const
    {
        // Leaving by an exception (the block's, or the commit's) undoes.
        struct Guard {
            const LocalStore &store;
            FileMoves &moves;
            int before = std::uncaught_exceptions();
            ~Guard() { std::uncaught_exceptions() > before ? moves.undo() : moves.commit(store); }
        } guard{store, *moves};
        moves->forget();
        return store.write(std::forward<Block>(block));
    }

    // Runs `block`, the notes it applies held and written together at its
    // end; an exception drops them (the write rolls back).
    template <typename Block>
    decltype(auto) holdingNewNotes(DatabaseConnection &db, Block &&block) const
    {
        struct Guard {
            HeldNotes &held;
            ~Guard() { held = HeldNotes{}; }
        } guard{*held};
        held->holding = true;
        if constexpr (std::is_void_v<std::invoke_result_t<Block>>) {
            block();
            writeHeldNotes(db);
        } else {
            auto result = block();
            writeHeldNotes(db);
            return result;
        }
    }
    // Writes the held notes now: the new ones inserted in the order they
    // came, then the changed ones.
    void writeHeldNotes(DatabaseConnection &db) const;
    // Writes an existing note row over its row: held while notes are held,
    // else at once.
    void updateNote(DatabaseConnection &db, const StoredNote &row) const;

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
    QString copyTitle(const QString &title, const QString &reason, const QDateTime &now) const;
    static QString copyDate(const QDateTime &now);

    // Whether a path from a record may name a note or attachment: a
    // non-empty library path (no absolute path, no empty, ".", "..",
    // hidden, control-character or over-long component).
    static bool isSafePath(const QString &path);
    // `path`, or the first of "stem 2.ext", "stem 3.ext"... that no note has.
    static QString freeNotePath(DatabaseConnection &db, const QString &path);
    // A new note of the own zone that keeps a local text `body` the server
    // did not take, titled with `reason`, at a free path made from the copy
    // title in `folder` with `relPath`'s extension ("md" without one); marked
    // for upload. Returns its row.
    StoredNote keepCopy(DatabaseConnection &db, const StoredNote &original, const QString &reason,
                        const QString &folder) const;
    // The row's text as a "conflict" copy beside it, with the note's flags.
    void keepConflictCopy(DatabaseConnection &db, const StoredNote &row) const;
    // The file of an attachment path under the attachment folder.
    QString attachmentFile(const QString &relPath) const { return *attachmentRoot + u'/' + relPath; }

    // ---- Fetched records ----

    // 0 for "SharedFolder", 1 for "Share", 2 for the rest: the order a page
    // is applied in, so a zone's folder exists before its records.
    static int typeRank(const QString &type);
    // Applies one changed record by its name's prefix; true when a local text
    // had to go into a conflict copy. Names that do not parse, unknown
    // prefixes and refused paths change nothing.
    bool applyChanged(const SyncRecord &record, DatabaseConnection &db) const;
    // A Note record: a new clean row, the server's text over a clean row, a
    // merge with a dirty one, or on a collision the local text in a conflict
    // copy beside it. A row the server also holds in another zone leaves
    // that zone (its record is deleted), a differing text kept in a copy.
    // A record without a body changes nothing.
    bool applyNote(const SyncRecord &record, const QUuid &id, const std::optional<QString> &zonePath,
                   DatabaseConnection &db) const;
    // Pinned and favourite, each the later change (ties to the record).
    void applyNoteMeta(const SyncRecord &record, const QUuid &id, DatabaseConnection &db) const;
    // The record's value unless a later local one waits to upload.
    void applySetting(const SyncRecord &record, const QString &key, DatabaseConnection &db) const;
    // The file written when its bytes are new here (a failed write throws,
    // with path and reason); a local file that waits to upload wins.
    void applyAttachment(const SyncRecord &record, DatabaseConnection &db) const;
    // The record's note fields that are present into `row`, then title and
    // preview for its body and path (the record's non-empty title wins).
    // `derived`: title and preview already belong to the body and the
    // record's path (a body just set on that path), and are kept.
    static void copyRecordFields(const SyncRecord &record, StoredNote &row, bool derived = false);

    // ---- Deletions and zones ----

    // A deletion from the server: a clean row goes (an attachment's file to
    // the Trash after the commit, when it still holds the synced bytes); a
    // row with unsent changes stays and goes up again as new.
    void applyDeleted(const SyncRef &ref, DatabaseConnection &db) const;
    // The server no longer holds note `ref` in `ref.zone`. A note row that
    // moved from there and is not yet saved in its new zone keeps a base
    // text no record now descends from (a record of that name coming back is
    // made anew): it is forgotten, so such a record meets the row's text as
    // a conflict rather than a merge that would drop it.
    static void forgetBaseOfDeleted(const SyncRef &ref, DatabaseConnection &db);
    // Removes a note the server no longer has where this device keeps it,
    // telling the server nothing of the note; its flags' record goes when it
    // reached the server, unless an own-zone record of the note was passed
    // over, or the note's record elsewhere was to go because a read-only
    // folder kept it: then the flags stay, that record stays on the server,
    // and `refetch` is set.
    void removeFetchedAway(DatabaseConnection &db, const QUuid &id) const;
    // Removes the note row alone, telling the server nothing: its flags,
    // which live in the own zone whatever the note's zone, stay as the
    // server holds them.
    static void removeNoteKeepingFlags(DatabaseConnection &db, const QUuid &id, const QDateTime &now);
    // An own-zone record of note `id` was passed over because this device
    // holds the note in a folder someone else shares with the user; it is
    // remembered until the note leaves that folder here.
    static void passOverOwnRecord(DatabaseConnection &db, const QUuid &id);
    // Whether an own-zone record of note `id` was passed over; forgets it.
    static bool takePassedOver(DatabaseConnection &db, const QUuid &id);
    // A zone that went away: the user's own shared folder is sent again
    // whole; a folder shared with the user goes with its clean notes and
    // attachments (files to the Trash after the commit), its unsent notes
    // and attachments staying in the own zone; rows of a zone without a
    // folder row likewise. The own zone is never detached.
    void detachZone(const QString &zone, DatabaseConnection &db) const;

    // ---- Shared folders ----

    // A "Share" record: makes the row of a newly joined zone under a free
    // "Shared/<title>" mount, and takes its permission, participants and
    // (over the placeholder title) its title.
    void applyShare(const SyncRecord &record, DatabaseConnection &db) const;
    // A "SharedFolder:" record: the mount, title and time the user's devices
    // gave the zone; a changed mount moves the zone's rows under it (remount). A
    // later local change that waits to upload wins. Of two people's zones
    // that want one mount, the one whose key sorts first keeps it and the
    // other goes to the first free numbered one.
    void applySharedFolder(const SyncRecord &record, DatabaseConnection &db) const;
    // A Note or Attachment record with its "relPath" turned into the library
    // path (a shared zone's path is relative to its folder, whose row is made
    // as a placeholder when the zone is new); nothing when it must not be
    // applied: no relPath, or an unsafe one in any zone (logged).
    std::optional<SyncRecord> localRecord(const SyncRecord &record, DatabaseConnection &db) const;
    // The former mount of a zone the user stopped sharing (here, or on
    // another of the user's devices) that has no folder row here.
    static std::optional<QString> stoppedMount(const QString &zone, DatabaseConnection &db);
    // A late Note record of such a zone: before its note went home it
    // applies as while shared; after, its text merges into the note at home
    // (a collision keeps it in a conflict copy beside it), or a note only
    // the zone holds comes home under `mount`. Either way the zone's record
    // is deleted at that version. True when a copy was made.
    bool applyStoppedNote(const SyncRecord &record, const QUuid &id, const QString &mount,
                          DatabaseConnection &db) const;
    // A version of a note `row` that was sent to the zone the note has since
    // left (a member's edit as the owner moved the note or stopped sharing):
    // while the zone's deletion of it waits, its text merges into the row
    // where it lives now; else (or that deletion is marked: OtherZoneBases.h),
    // or on a collision, it goes into a conflict copy beside it. The zone's
    // record is deleted at that version. True when a copy was made.
    bool takeLateVersion(const SyncRecord &record, StoredNote row, DatabaseConnection &db) const;
    // A late Attachment record of such a zone: its file comes home unless a
    // local one waits to upload; the zone's record is deleted.
    void applyStoppedAttachment(const SyncRecord &record, const QString &mount, DatabaseConnection &db) const;
    // No folder is mounted at exactly `mount` and no note lies under it.
    static bool isMountFree(const QString &mount, DatabaseConnection &db);
    // The row at `mount`, the notes and attachments of its zone under its
    // old mount moved along (rebaseRows), and those of the own zone no
    // record holds yet; the caller writes the row. A row another zone's
    // record holds there stays where that record puts it: the device that
    // moved the folder may have put it there after the move (every device
    // then holds it at that path alike).
    SharedFolder remount(SharedFolder row, const QString &mount, DatabaseConnection &db) const;
    // Moves the note rows under `from` to `to`, numbering a path that
    // another note has (" 2", " 3" before the extension; such rows are
    // marked for upload), and the attachment rows whose new path is free,
    // each with its file when there is an attachment folder: a file that
    // cannot move keeps its row where it was.
    void rebaseMount(DatabaseConnection &db, const QString &from, const QString &to) const;
    // rebaseMount of the rows of `zone` (and the own zone's unsent ones)
    // alone, or of every zone.
    void rebaseRows(DatabaseConnection &db, const QString &from, const QString &to,
                    const std::optional<QString> &zone) const;
    // Before `folder`'s row goes: its zone's attachments leave the zone for
    // the own one (sent again as new wherever housekeeping puts them), each
    // synced record's deletion named by its path inside the mount, which
    // only the row still knows.
    static void releaseAttachments(DatabaseConnection &db, const SharedFolder &folder);
    // An attachment row that stays where it was while its folder's mount
    // moves on from `from` (its new path taken, or its file would not move)
    // lies outside the folder from then on: it leaves the zone as above,
    // named while the folder's row still has the old mount. The user's
    // other devices, which may have moved it along, then drop it there too.
    static void releaseLeftBehind(DatabaseConnection &db, const StoredAttachment &attachment, const QString &from);
    // Before the folder of `zone` moves on from `from`: the attachment rows
    // of other shared folders that lie under `from` and under their own
    // folder's mount (one mounted there too, or inside it) go along with it
    // and out of their folder, so they leave their zone now, named while
    // they still lie under its mount.
    static void releaseSwept(DatabaseConnection &db, const QString &zone, const QString &from);
    // A folder the user owns whose record the user's other device deleted
    // (it stopped sharing the folder, or merged it into another): it ends
    // here as well, as stopped, whatever this device changed in it since.
    // That device never takes the zone's folder again.
    static void endOwnedFolder(DatabaseConnection &db, const SharedFolder &folder);
};

} // namespace wenk

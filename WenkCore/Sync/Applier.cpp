// The applier's conventions and the shared folders that fetched records
// create, mount and move.
#include "Sync/Applier.h"

#include "Database/SyncZone.h"
#include "Database/SyncedPaths.h"
#include "Model/LockedText.h"
#include "Model/Note.h"
#include "Platform/AttachmentHooks.h"
#include "Platform/ContentHash.h"
#include "Platform/FileIO.h"
#include "Platform/LibraryPath.h"
#include "Sync/SyncEngine.h"
#include "Sync/SyncLog.h"

#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <tuple>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

const QString placeholderTitle = u"Shared Folder"_s;

// The participants of a share of one of the user's own zones that came
// before the folder's record, kept till that record makes the folder's row.
QString heldParticipantsKey(const QString &zone)
{
    return u"heldParticipants:"_s + zone;
}

// The largest attachment file read back (as the record builder reads).
constexpr qint64 maxAttachmentBytes = qint64(1) << 30;

// A file, folder or dangling link is there.
bool isTaken(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The path before its extension and the extension with its dot ("" when
// the last component has none): "Alpha/Plan.md" -> ("Alpha/Plan", ".md").
std::pair<QString, QString> splitExtension(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot <= slash + 1) return {path, QString()};
    return {path.left(dot), path.sliced(dot)};
}

// 0001-01-01: older than any time a record carries.
QDateTime distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

// A zone this device merged into another, or is about to.
bool isMergedAway(DatabaseConnection &db, const QString &zone)
{
    return SyncEngine::releasedShares(db).contains(zone);
}

// The row of a zone first seen here: the store's free "Shared/<title>"
// mount, unchanged since 1970. It goes up, so that the user's other devices
// take the same mount (any mount they sent before wins, being as old).
SharedFolder newFolder(DatabaseConnection &db, const QString &zone, const QString &title)
{
    SharedFolder row = LocalStore::ensureSharedFolder(db, zone, title);
    row.modifiedAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    row.needsUpload = true;
    LocalStoreRecord::update(db, row);
    return row;
}

// The first free "mount 2", "mount 3"... (`current`, where the zone already
// is, counts as free).
QString mountBeside(DatabaseConnection &db, const QString &mount, const QString &current)
{
    for (int n = 2;; ++n) {
        const QString candidate = mount + u' ' + QString::number(n);
        if (candidate == current || Applier::isMountFree(candidate, db)) return candidate;
    }
}

// Where a fetched record puts `zone`'s folder: at `mount`, unless another
// zone's folder is mounted there and the two are not both the user's own
// (which the engine merges). Then the zone whose key sorts first keeps the
// mount and the other goes beside it: a rule on which came first would keep
// a different one on each of the user's devices, and each device's new
// mount, sent up, would push the other's folder aside again, without end.
// A folder moved off that way goes up with its new mount, so that a device
// that never meets both records (one moved on meanwhile) follows it there.
QString takeMount(const Applier &applier, DatabaseConnection &db, const QString &zone, const QString &mount,
                  bool isOwner, const QString &current = {})
{
    QList<SharedFolder> there = LocalStoreRecord::fetch<SharedFolder>(
        db, SharedFolder::table().selectAll + u" WHERE mount = ? AND zone <> ?"_s, {mount, zone});
    there.removeIf([&](const SharedFolder &other) { return isOwner && other.isOwner; });
    if (there.isEmpty()) return mount;
    if (std::any_of(there.cbegin(), there.cend(), [&](const SharedFolder &other) { return other.zone < zone; }))
        return mountBeside(db, mount, current);
    for (const SharedFolder &other : std::as_const(there)) {
        SharedFolder moved = applier.remount(other, mountBeside(db, mount, {}), db);
        moved.modifiedAt = applier.now();
        moved.needsUpload = true;
        LocalStoreRecord::update(db, moved);
    }
    return mount;
}

// The attachment goes to the own zone, to be sent again as new; its synced
// record's deletion is named by its path inside `folder`'s mount.
void releaseAttachment(DatabaseConnection &db, const StoredAttachment &attachment, const SharedFolder &folder)
{
    if (attachment.systemFields)
        LocalStore::savePendingDelete(
            db, {SyncRecordName::attachment(SyncEngine::wireRelPath(attachment.relPath, folder.zone, {folder})),
                 attachment.systemFields, folder.zone});
    db.execute(u"UPDATE attachment SET zone = '', systemFields = NULL, needsUpload = 1 WHERE relPath = ?"_s,
               attachment.relPath);
}

void refusePath(const SyncRecord &record, const QString &what, const QString &path)
{
    syncLog(u"ignored "_s + record.name + u": unsafe "_s + what + u" \""_s + path + u'"');
}

} // namespace

// MARK: - File moves

bool FileMoves::move(const QString &from, const QString &to)
{
    try {
        FileIO::createDirectory(QFileInfo(to).path());
        FileIO::move(from, to);
    } catch (const Error &error) {
        syncLog(u"could not move "_s + from + u" to "_s + to + u": "_s + error.description());
        return false;
    }
    m_changes.append({from, to, std::nullopt});
    return true;
}

void FileMoves::write(const QString &path, const QByteArray &bytes)
{
    // The bytes it replaces, so that a rolled-back page leaves the file as
    // its row still describes it.
    const auto replaced = FileIO::readRegularFile(path, maxAttachmentBytes);
    if (!replaced && isTaken(path)) throw FileError(path, 0, u"the file in the way cannot be read"_s);
    try {
        FileIO::createDirectory(QFileInfo(path).path());
        FileIO::writeData(bytes, path);
    } catch (const FileError &error) {
        // The attachment's own path first, whatever step failed.
        if (error.path() == path) throw;
        throw FileError(path, error.code(), error.description());
    }
    m_changes.append({QString(), path, replaced});
    m_written.append(path);
}

void FileMoves::trashAfterCommit(const QString &path, const QString &relPath, const QString &hash)
{
    m_trash.append({path, relPath, hash});
}

void FileMoves::undo()
{
    while (!m_changes.isEmpty()) {
        const Change change = m_changes.takeLast();
        try {
            if (!change.from.isEmpty()) FileIO::move(change.to, change.from);
            else if (change.replaced) FileIO::writeData(*change.replaced, change.to);
            else FileIO::remove(change.to);
        } catch (const Error &error) {
            syncLog(u"could not put back "_s + change.to + u": "_s + error.description());
        }
    }
    forget();
}

void FileMoves::commit(const LocalStore &store)
{
    // Moves the commit already made stay; so does what the rows now say.
    for (const QString &path : std::as_const(m_written)) Attachments::imageFileChanged(path);
    for (const Trash &trash : std::as_const(m_trash)) {
        // Only a file that still holds the synced bytes: a local edit stays.
        const auto bytes = FileIO::readRegularFile(trash.path, maxAttachmentBytes);
        if (!bytes || sha256Hex(*bytes) != trash.hash) continue;
        try {
            Attachments::moveToTrash(trash.path);
        } catch (const Error &error) {
            syncLog(u"couldn't move "_s + trash.relPath + u" to the Trash: "_s + error.description());
            continue;
        }
        Attachments::imageFileChanged(trash.path);
    }
    if (m_purge) {
        try {
            store.purgeDeletedText();
        } catch (const Error &error) {
            syncLog(u"could not purge the text of a locked note: "_s + error.description());
        }
    }
    forget();
}

void FileMoves::forget()
{
    m_changes.clear();
    m_trash.clear();
    m_written.clear();
    m_purge = false;
}

// MARK: - Conventions

bool Applier::holdsVersion(const std::optional<QByteArray> &rowMetadata, const SyncRecord &record)
{
    const auto held = SyncRecordMetadata::decode(rowMetadata);
    return held && held->changeTag && record.changeTag && *held->changeTag == *record.changeTag;
}

std::optional<QByteArray> Applier::metadataColumn(const SyncRecord &record)
{
    return record.metadata().encoded();
}

QString Applier::copyDate(const QDateTime &now)
{
    return QLocale::c().toString(now.toLocalTime(), u"d MMM HH:mm"_s);
}

QString Applier::copyTitle(const QString &title, const QString &reason, const QDateTime &now) const
{
    return title + u" ("_s + reason + u", "_s + device + u' ' + copyDate(now) + u')';
}

bool Applier::isSafePath(const QString &path)
{
    return !path.isEmpty() && LibraryPath::isLibraryPath(path);
}

QString Applier::freeNotePath(DatabaseConnection &db, const QString &path)
{
    const auto taken = [&](const QString &candidate) {
        return *db.fetchValue<bool>(u"SELECT EXISTS(SELECT 1 FROM note WHERE relPath = ?)"_s, candidate);
    };
    QString candidate = path;
    const auto [stem, extension] = splitExtension(path);
    for (int n = 2; taken(candidate); ++n) candidate = stem + u' ' + QString::number(n) + extension;
    return candidate;
}

StoredNote Applier::keepCopy(DatabaseConnection &db, const StoredNote &original, const QString &reason,
                             const QString &folder) const
{
    // Its free path must see every note the page brought so far.
    writeHeldNotes(db);
    const QDateTime time = now();
    const QString title = copyTitle(original.title, reason, time);
    const QString suffix = QFileInfo(original.relPath).suffix();
    const QString path = freeNotePath(db, relPathForTitle(title, folder, suffix.isEmpty() ? u"md"_s : suffix));
    StoredNote copy;
    copy.id = newID();
    copy.relPath = path;
    copy.body = original.body;
    copy.contentHash = sha256Hex(original.body);
    copy.isLocked = LockedText::isLockedText(original.body);
    copy.preview = Note::makeSynced(original.body, path).second;
    copy.title = title;
    copy.createdAt = time;
    copy.modifiedAt = time;
    copy.needsUpload = true;
    LocalStoreRecord::insert(db, copy);
    return copy;
}

// MARK: - Shared folders

bool Applier::isMountFree(const QString &mount, DatabaseConnection &db)
{
    return !LocalStore::isMountTaken(db, mount);
}

void Applier::applyShare(const SyncRecord &record, DatabaseConnection &db) const
{
    // A share describes a shared zone; the own default zone never is one.
    if (record.zone.isEmpty()) return;
    const QString title = record.text(u"title"_s).value_or(placeholderTitle);
    const auto existing = LocalStoreRecord::fetchOne<SharedFolder>(db, {record.zone});
    const bool endedHere = isMergedAway(db, record.zone) || stoppedMount(record.zone, db);
    // Live after this device released or stopped it: made again meanwhile
    // (by the sharing dialog beside the release, or by another device's
    // release into it before that device heard of the stop), and no device
    // will hold its folder.
    if (SyncZone::isDefault(record.zone) && endedHere) SyncEngine::markShareToEnd(db, record.zone, true);
    // A zone of the user's own gets its folder from the folder's record,
    // which the device that shared it sends. Its share alone makes none:
    // that device may have merged the folder away while the share was being
    // made, and a folder made here would never hear that it went.
    if (!existing) {
        if (endedHere) return;
        if (SyncZone::isDefault(record.zone)) {
            // The folder's record may yet come, on a later page: its row
            // takes these participants then.
            if (const auto participants = record.text(u"participants"_s))
                LocalStore::saveSyncState(db, heldParticipantsKey(record.zone), participants->toUtf8());
            return;
        }
    }
    SharedFolder row = existing ? *existing : newFolder(db, record.zone, title);
    const bool couldNotWrite = row.isReadOnly();
    if (const auto permission = record.text(u"permission"_s)) row.permission = *permission;
    // Files added while the folder was read-only stayed here, refused: now
    // that the user may write there, they go up.
    if (couldNotWrite && !row.isReadOnly())
        db.execute(u"UPDATE attachment SET needsUpload = 1 WHERE zone = ? AND systemFields IS NULL"_s, row.zone);
    if (const auto participants = record.text(u"participants"_s)) row.participants = *participants;
    if (row.title == placeholderTitle && title != placeholderTitle) row.title = title;
    LocalStoreRecord::update(db, row);
}

void Applier::applySharedFolder(const SyncRecord &record, DatabaseConnection &db) const
{
    const auto zone = record.text(u"zone"_s);
    const auto mount = record.text(u"mount"_s);
    if (!zone || zone->isEmpty() || !mount) return;
    if (!isSafePath(*mount)) return refusePath(record, u"mount"_s, *mount);
    const QDateTime modifiedAt = record.date(u"modifiedAt"_s).value_or(distantPast());
    auto row = LocalStoreRecord::fetchOne<SharedFolder>(db, {*zone});
    // A mount another folder holds here (`takeMount`): the one that goes
    // beside it sends its new mount up, so that the user's other devices
    // take it too.
    if (!row) {
        if (isMergedAway(db, *zone) || stoppedMount(*zone, db)) {
            // Saved anew by the user's other device (its reply was lost, so
            // it sent the folder as new) after this one deleted it: that
            // device never fetched the deletion and would keep the folder,
            // which the kept one may no longer pair with. Deleted again, at
            // this version, it ends there too.
            if (SyncZone::isDefault(*zone))
                LocalStore::savePendingDelete(db, {record.name, metadataColumn(record), record.zone});
            return;
        }
        // Removed here and its deletion not sent yet (sharing just stopped,
        // or left): the record fetched back is older than that removal.
        if (db.fetchValue<qint64>(u"SELECT COUNT(*) FROM pendingDelete WHERE recordName = ? AND zone = ?"_s,
                                  record.name, record.zone)
                .value_or(0) > 0)
            return;
        const bool isOwner = record.flag(u"isOwner"_s).value_or(SyncZone::isDefault(*zone));
        const QString here = takeMount(*this, db, *zone, *mount, isOwner);
        const bool moved = here != *mount;
        const QString heldKey = heldParticipantsKey(*zone);
        const auto participants = LocalStore::syncState(db, heldKey);
        if (participants) LocalStore::saveSyncState(db, heldKey, std::nullopt);
        LocalStoreRecord::insert(db, SharedFolder{*zone, here, record.text(u"title"_s).value_or(*mount), isOwner,
                                                  u"readWrite"_s, QString::fromUtf8(participants.value_or(QByteArray())),
                                                  moved ? now() : modifiedAt, metadataColumn(record), moved});
        return;
    }
    if (holdsVersion(row->systemFields, record)) return;
    row->systemFields = metadataColumn(record);
    if (row->needsUpload && row->modifiedAt > modifiedAt) {
        LocalStoreRecord::update(db, *row);
        return;
    }
    *row = remount(*row, takeMount(*this, db, *zone, *mount, row->isOwner, row->mount), db);
    // A device that heard of the zone before its share record sent the
    // placeholder: it never replaces the title the share record gave.
    if (const auto title = record.text(u"title"_s); title && *title != placeholderTitle)
        row->title = *title;
    row->needsUpload = row->mount != *mount;
    row->modifiedAt = row->needsUpload ? now() : modifiedAt;
    LocalStoreRecord::update(db, *row);
}

void Applier::releaseAttachments(DatabaseConnection &db, const SharedFolder &folder)
{
    for (const StoredAttachment &attachment : LocalStoreRecord::fetch<StoredAttachment>(
             db, StoredAttachment::table().selectAll + u" WHERE zone = ?"_s, {folder.zone}))
        releaseAttachment(db, attachment, folder);
}

void Applier::releaseSwept(DatabaseConnection &db, const QString &zone, const QString &from)
{
    const QList<StoredAttachment> swept = LocalStoreRecord::fetch<StoredAttachment>(
        db, StoredAttachment::table().selectAll + u" WHERE zone <> '' AND zone <> ? AND relPath LIKE ? ESCAPE '\\'"_s,
        {zone, LocalStore::folderLikePattern(from)});
    if (swept.isEmpty()) return;
    const QList<SharedFolder> folders = LocalStoreRecord::fetchAll<SharedFolder>(db);
    for (const StoredAttachment &attachment : swept) {
        const auto folder = std::find_if(folders.cbegin(), folders.cend(),
                                         [&](const SharedFolder &f) { return f.zone == attachment.zone; });
        if (folder != folders.cend() && attachment.relPath.startsWith(folder->mount + u'/'))
            releaseAttachment(db, attachment, *folder);
    }
}

void Applier::releaseLeftBehind(DatabaseConnection &db, const StoredAttachment &attachment, const QString &from)
{
    if (attachment.zone.isEmpty()) return;
    const auto folder = LocalStoreRecord::fetchOne<SharedFolder>(db, {attachment.zone});
    if (folder && folder->mount == from) releaseAttachment(db, attachment, *folder);
}

std::optional<SyncRecord> Applier::localRecord(const SyncRecord &record, DatabaseConnection &db) const
{
    if (!record.zone.isEmpty() && !LocalStoreRecord::fetchOne<SharedFolder>(db, {record.zone})) {
        // What the user's other device still sent there goes with that
        // device's own merge; it makes no folder here again.
        if (isMergedAway(db, record.zone)) return std::nullopt;
        // A free mount is one no note lies under.
        writeHeldNotes(db);
        newFolder(db, record.zone, placeholderTitle);
    }
    const auto path = record.text(u"relPath"_s);
    if (!path) return std::nullopt;
    if (!isSafePath(*path)) {
        refusePath(record, u"path"_s, *path);
        return std::nullopt;
    }
    if (record.zone.isEmpty()) return record;
    const auto local = SyncEngine::localRelPath(*path, record.zone, db);
    if (!local) return std::nullopt;
    SyncRecord translated = record;
    translated.setField(u"relPath"_s, SyncValue::string(*local));
    return translated;
}

SharedFolder Applier::remount(SharedFolder row, const QString &mount, DatabaseConnection &db) const
{
    if (row.mount == mount) return row;
    rebaseRows(db, row.mount, mount, row.zone);
    row.mount = mount;
    return row;
}

void Applier::rebaseMount(DatabaseConnection &db, const QString &from, const QString &to) const
{
    rebaseRows(db, from, to, std::nullopt);
}

void Applier::rebaseRows(DatabaseConnection &db, const QString &from, const QString &to,
                         const std::optional<QString> &zone) const
{
    if (from == to) return;
    const QString pattern = LocalStore::folderLikePattern(from);
    QString under = u" WHERE relPath LIKE ? ESCAPE '\\'"_s;
    DatabaseArguments arguments{pattern};
    if (zone) {
        // A row of the own zone that no record holds yet was put into the
        // folder here and goes along; one another zone's record holds stays
        // where that record puts it.
        under += u" AND (zone = ? OR (zone = '' AND systemFields IS NULL))"_s;
        arguments.append(*zone);
    }
    const auto pathTaken = [&](const QString &table, const QString &path) {
        return *db.fetchValue<bool>(u"SELECT EXISTS(SELECT 1 FROM "_s + table + u" WHERE relPath = ?)"_s, path);
    };

    for (StoredNote note : LocalStoreRecord::fetch<StoredNote>(db, StoredNote::table().selectAll + under, arguments)) {
        const QString first = to + note.relPath.sliced(from.size());
        const QString candidate = freeNotePath(db, first);
        if (candidate != first) note.needsUpload = true;
        note.relPath = candidate;
        std::tie(note.title, note.preview) = Note::makeSynced(note.body, note.relPath);
        LocalStoreRecord::update(db, note);
    }

    for (const StoredAttachment &attachment :
         LocalStoreRecord::fetch<StoredAttachment>(db, StoredAttachment::table().selectAll + under, arguments)) {
        const QString path = to + attachment.relPath.sliced(from.size());
        // The file goes with its row, never over another file; a missing
        // file has nothing to take along.
        const auto follows = [&] {
            if (pathTaken(u"attachment"_s, path)) return false;
            if (!attachmentRoot) return true;
            const QString source = *attachmentRoot + u'/' + attachment.relPath;
            const QString target = *attachmentRoot + u'/' + path;
            return !isTaken(target) && (!isTaken(source) || moves->move(source, target));
        };
        if (follows())
            db.execute(u"UPDATE attachment SET relPath = ? WHERE relPath = ?"_s, path, attachment.relPath);
        else
            releaseLeftBehind(db, attachment, from);
    }
}

} // namespace wenk

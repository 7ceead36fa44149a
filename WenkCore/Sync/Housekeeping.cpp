// The write at the start of every send round: attachments whose files went
// away, shared folders the user owns twice, folders that followed their
// notes, and rows whose path now belongs to another zone.
#include "Sync/SyncEngine.h"

#include "Sync/SyncLog.h"
#include "Sync/ZoneSets.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace wenk {

using namespace Qt::StringLiterals;
using LocalStoreValue::uuidText;

namespace {

// Only the system's word that nothing is there makes a file missing: a
// folder that cannot be read, or any other failure, keeps it.
bool isMissing(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0) return false;
    return errno == ENOENT;
}

bool isTaken(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

QString targetZone(const QString &relPath, const QList<SharedFolder> &folders)
{
    const auto folder = sharedFolderContaining(relPath, folders);
    return folder ? folder->zone : QString();
}

QString lastComponent(QString path)
{
    while (path.endsWith(u'/')) path.chop(1);
    return path.section(u'/', -1);
}

bool isPair(const SharedFolder &d, const SharedFolder &u)
{
    if (d.mount == u.mount) return true;
    const bool dShared = d.mount.startsWith(u"Shared/"_s);
    const bool uShared = u.mount.startsWith(u"Shared/"_s);
    if (dShared == uShared) return false;
    const SharedFolder &shared = dShared ? d : u;
    const SharedFolder &other = dShared ? u : d;
    return lastComponent(other.mount) == shared.title;
}

const QString releasedKey = u"releasedShares"_s;
const QString toEndKey = u"sharesToEnd"_s;

// Sorted, one a line; an empty set leaves no state behind.
void saveZoneLines(DatabaseConnection &db, const QString &key, const QSet<QString> &zones)
{
    QStringList list(zones.cbegin(), zones.cend());
    list.sort();
    LocalStore::saveSyncState(db, key, list.isEmpty() ? std::nullopt : std::optional(list.join(u'\n').toUtf8()));
}

// Two folders the user owns twice: the one whose zone key sorts first
// stays. Every device computes the same from the keys alone (participants
// reach each device at its own time, so a rule on them would keep one zone
// here and the other there). The mount not under "Shared/" wins.
struct Merge {
    SharedFolder keep;
    SharedFolder drop;
    QString mount;
};

std::optional<Merge> mergeOf(const SharedFolder &d, const SharedFolder &u)
{
    if (!isPair(d, u)) return std::nullopt;
    const bool dKept = d.zone < u.zone;
    return Merge{dKept ? d : u, dKept ? u : d, d.mount.startsWith(u"Shared/"_s) ? u.mount : d.mount};
}

QList<SharedFolder> ownedFolders(DatabaseConnection &db)
{
    return LocalStoreRecord::fetch<SharedFolder>(db, SharedFolder::table().selectAll + u" WHERE isOwner"_s);
}

// Every merge among the owned folders, each folder to drop once (its first
// pair, in the folders' order).
QList<Merge> mergesOf(const QList<SharedFolder> &owned)
{
    QList<Merge> merges;
    QSet<QString> dropped;
    for (qsizetype i = 0; i < owned.size(); ++i)
        for (qsizetype j = 0; j < owned.size(); ++j) {
            if (i == j) continue;
            auto merge = mergeOf(owned[i], owned[j]);
            if (!merge || dropped.contains(merge->drop.zone)) continue;
            dropped.insert(merge->drop.zone);
            merges.append(std::move(*merge));
        }
    return merges;
}

} // namespace

QSet<QString> SyncEngine::releasedShares(DatabaseConnection &db)
{
    return zoneSetIn(db, releasedKey);
}

void SyncEngine::markShareReleased(DatabaseConnection &db, const QString &zone)
{
    QSet<QString> zones = releasedShares(db);
    if (zones.contains(zone)) return;
    zones.insert(zone);
    saveZoneLines(db, releasedKey, zones);
}

QSet<QString> SyncEngine::sharesToEnd(DatabaseConnection &db)
{
    return zoneSetIn(db, toEndKey);
}

void SyncEngine::markShareToEnd(DatabaseConnection &db, const QString &zone, bool toEnd)
{
    QSet<QString> zones = sharesToEnd(db);
    if (zones.contains(zone) == toEnd) return;
    if (toEnd) zones.insert(zone);
    else zones.remove(zone);
    saveZoneLines(db, toEndKey, zones);
}

QList<std::pair<SharedFolder, SharedFolder>> SyncEngine::sharesToRelease(DatabaseConnection &db)
{
    const QList<Merge> merges = mergesOf(ownedFolders(db));
    if (merges.isEmpty()) return {};
    const QSet<QString> released = releasedShares(db);
    QList<std::pair<SharedFolder, SharedFolder>> list;
    for (const Merge &merge : merges)
        if (!released.contains(merge.drop.zone)) list.append({merge.keep, merge.drop});
    return list;
}

void SyncEngine::pruneVanishedAttachments(const std::optional<QString> &attachmentRoot, DatabaseConnection &db)
{
    if (!attachmentRoot || !QFileInfo(*attachmentRoot).isDir()) return;
    const QList<StoredAttachment> rows = LocalStoreRecord::fetchAll<StoredAttachment>(db);
    QList<StoredAttachment> missing;
    for (const StoredAttachment &row : rows)
        if (isMissing(*attachmentRoot + u'/' + row.relPath)) missing.append(row);
    if (missing.isEmpty()) return;
    // Every one of many gone: more likely the wrong folder than a clean-up.
    if (rows.size() >= 10 && missing.size() == rows.size()) return;
    std::optional<QList<SharedFolder>> folders;
    for (const StoredAttachment &row : std::as_const(missing)) {
        if (!row.needsUpload && row.systemFields) {
            if (!row.zone.isEmpty() && !folders) folders = LocalStoreRecord::fetchAll<SharedFolder>(db);
            const QString wire = row.zone.isEmpty() ? row.relPath : wireRelPath(row.relPath, row.zone, *folders);
            LocalStore::savePendingDelete(db, {SyncRecordName::attachment(wire), row.systemFields, row.zone});
        }
        LocalStoreRecord::remove<StoredAttachment>(db, row.primaryKey());
    }
}

void SyncEngine::mergeSharedFolders(const Applier &applier, DatabaseConnection &db)
{
    // A folder released to merge whose pair parted before the merge (the
    // user's other device renamed one of the two): the rename stands, the
    // folder lives on, and its zone is no longer merging away here, so a
    // share made for it again is kept like any other.
    if (QSet<QString> released = releasedShares(db); !released.isEmpty()) {
        const QList<SharedFolder> owned = ownedFolders(db);
        const QList<Merge> merges = mergesOf(owned);
        const qsizetype before = released.size();
        for (const SharedFolder &folder : owned)
            if (std::none_of(merges.cbegin(), merges.cend(),
                             [&](const Merge &merge) { return merge.drop.zone == folder.zone; }))
                released.remove(folder.zone);
        if (released.size() != before) saveZoneLines(db, releasedKey, released);
    }
    for (;;) {
        const QList<Merge> merges = mergesOf(ownedFolders(db));
        if (merges.isEmpty()) return;
        // A zone merges away only once its share ended and a fetch after
        // that brought what its members had sent: till then they may write.
        const QSet<QString> released = releasedShares(db);
        const auto next = std::find_if(merges.cbegin(), merges.cend(),
                                       [&](const Merge &merge) { return released.contains(merge.drop.zone); });
        if (next == merges.cend()) return;
        auto [keep, drop, mount] = *next;
        syncLog(u"merging two shared folders for “"_s + mount + u"”: keeping "_s + keep.zone + u", dropping "_s
                + drop.zone);
        Applier::releaseAttachments(db, drop);
        if (drop.mount != mount) Applier::releaseSwept(db, drop.zone, drop.mount);
        applier.rebaseMount(db, drop.mount, mount);
        if (keep.mount != mount) Applier::releaseSwept(db, keep.zone, keep.mount);
        applier.rebaseMount(db, keep.mount, mount);
        if (drop.systemFields)
            LocalStore::savePendingDelete(db, {SyncRecordName::sharedFolder(drop.zone), drop.systemFields, QString()});
        LocalStoreRecord::remove<SharedFolder>(db, drop.primaryKey());
        keep.mount = mount;
        keep.modifiedAt = applier.now();
        keep.needsUpload = true;
        LocalStoreRecord::update(db, keep);
    }
}

// A folder whose notes all moved under one other folder goes there too,
// unless a folder it may not share a mount with is there (only two of the
// user's own do, and merge): moved onto it, then put beside it, it would
// take that folder's notes along.
void SyncEngine::followMounts(const Applier &applier, DatabaseConnection &db)
{
    for (SharedFolder folder : LocalStoreRecord::fetchAll<SharedFolder>(db)) {
        auto rows = db.query(u"SELECT relPath, zonePath FROM note WHERE zone = ? AND zonePath IS NOT NULL"_s, folder.zone);
        QList<std::pair<QString, QString>> notes;
        while (rows.next()) notes.append({rows.value<QString>(0), rows.value<QString>(1)});
        if (notes.isEmpty()) continue;
        const QString under = folder.mount + u'/';
        if (std::any_of(notes.cbegin(), notes.cend(), [&](const auto &note) { return note.first.startsWith(under); }))
            continue;
        std::optional<QString> prefix;
        bool one = true;
        for (const auto &[relPath, zonePath] : std::as_const(notes)) {
            const QString ending = u'/' + zonePath;
            if (!relPath.endsWith(ending)) {
                one = false;
                break;
            }
            const QString candidate = relPath.chopped(ending.size());
            if (prefix && *prefix != candidate) {
                one = false;
                break;
            }
            prefix = candidate;
        }
        if (!one || !prefix || prefix->isEmpty()) continue;
        const QList<SharedFolder> there = LocalStoreRecord::fetch<SharedFolder>(
            db, SharedFolder::table().selectAll + u" WHERE mount = ? AND zone <> ?"_s, {*prefix, folder.zone});
        if (std::any_of(there.cbegin(), there.cend(),
                        [&](const SharedFolder &other) { return !(folder.isOwner && other.isOwner); }))
            continue;
        const QString oldMount = folder.mount;
        Applier::releaseSwept(db, folder.zone, oldMount);
        for (const StoredAttachment &attachment : LocalStoreRecord::fetch<StoredAttachment>(
                 db, StoredAttachment::table().selectAll + u" WHERE relPath LIKE ? ESCAPE '\\'"_s,
                 {LocalStore::folderLikePattern(oldMount)})) {
            const QString path = *prefix + attachment.relPath.sliced(oldMount.size());
            // A taken path keeps the row where it is; a row moves only with
            // its file, found there already or moved there, never over one.
            const auto follows = [&] {
                if (LocalStoreRecord::fetchOne<StoredAttachment>(db, {path})) return false;
                if (!applier.attachmentRoot) return true;
                const QString source = applier.attachmentFile(attachment.relPath);
                const QString target = applier.attachmentFile(path);
                return isTaken(target) || (isTaken(source) && applier.moves->move(source, target));
            };
            if (follows())
                db.execute(u"UPDATE attachment SET relPath = ? WHERE relPath = ?"_s, path, attachment.relPath);
            else
                Applier::releaseLeftBehind(db, attachment, oldMount);
        }
        folder.mount = *prefix;
        folder.modifiedAt = applier.now();
        folder.needsUpload = true;
        LocalStoreRecord::update(db, folder);
    }
}

void SyncEngine::reconcileZones(const Applier &applier, DatabaseConnection &db)
{
    mergeSharedFolders(applier, db);
    QList<SharedFolder> folders = LocalStoreRecord::fetchAll<SharedFolder>(db);
    if (folders.isEmpty() && !LocalStore::anyInSharedZone(db)) return;

    followMounts(applier, db);

    folders = LocalStoreRecord::fetchAll<SharedFolder>(db);
    struct Moved {
        QString id;
        QString zone;
        std::optional<QByteArray> systemFields;
        QString target;
    };
    QList<Moved> moved;
    auto rows = db.query(u"SELECT id, relPath, zone, systemFields FROM note"_s);
    while (rows.next()) {
        const QString target = targetZone(rows.value<QString>(1), folders);
        const QString zone = rows.value<QString>(2);
        if (target != zone)
            moved.append({rows.value<QString>(0), zone, rows.value<std::optional<QByteArray>>(3), target});
    }
    for (const Moved &note : std::as_const(moved)) {
        const QString name = u"Note:"_s + note.id;
        if (note.systemFields) LocalStore::savePendingDelete(db, {name, note.systemFields, note.zone});
        // Back where it was before a send that failed: the row takes its
        // record there over again, as a save beside that record's deletion
        // would be refused and the deletion would go through.
        std::optional<QByteArray> fields;
        if (const auto deletion = LocalStore::fetchPendingDelete(db, name, note.target)) {
            fields = deletion->systemFields;
            LocalStore::removePendingDelete(db, name, note.target);
        }
        db.execute(u"UPDATE note SET zone = ?, zonePath = NULL, systemFields = ?, needsUpload = 1 WHERE id = ?"_s,
                   note.target, fields, note.id);
    }
    for (StoredAttachment attachment : LocalStoreRecord::fetchAll<StoredAttachment>(db)) {
        const QString target = targetZone(attachment.relPath, folders);
        if (target == attachment.zone) continue;
        if (attachment.systemFields)
            LocalStore::savePendingDelete(
                db, {SyncRecordName::attachment(wireRelPath(attachment.relPath, attachment.zone, folders)),
                     attachment.systemFields, attachment.zone});
        attachment.zone = target;
        attachment.systemFields.reset();
        // The record this row makes there may wait to be deleted (its file
        // just left the folder's path): the row takes it over, as sending it
        // anew beside that deletion would meet the old version.
        const QString name = SyncRecordName::attachment(wireRelPath(attachment.relPath, target, folders));
        if (const auto deletion = LocalStore::fetchPendingDelete(db, name, target)) {
            attachment.systemFields = deletion->systemFields;
            LocalStore::removePendingDelete(db, name, target);
        }
        attachment.needsUpload = true;
        LocalStoreRecord::update(db, attachment);
    }
}

} // namespace wenk

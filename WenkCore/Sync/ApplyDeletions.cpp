// Deletions from the server and zones that went away.
#include "Sync/Applier.h"

#include "Database/SyncZone.h"
#include "Platform/ContentHash.h"
#include "Sync/SyncEngine.h"

namespace wenk {

using namespace Qt::StringLiterals;
using LocalStoreValue::uuidText;

namespace {

const QString passedOverKey = u"passedOverOwnRecord:"_s;

// The notes of `zone` or the own zone selected by `where`, each either kept (unsent changes: it stays,
// in the own zone, to go up as new) or removed without telling the server.
// A kept note of another zone goes up under a new id: the zone may come
// back with its own version of the old one, which must not take its place.
void dropNotes(const Applier &applier, DatabaseConnection &db, const QString &zone, const QString &where,
               const DatabaseArguments &arguments)
{
    auto rows = db.queryArguments(u"SELECT id FROM note WHERE "_s + where, arguments);
    QList<QUuid> ids;
    while (rows.next()) {
        const QUuid id = QUuid::fromString(rows.value<QString>(0));
        if (!id.isNull()) ids.append(id);
    }
    for (const QUuid &id : ids) {
        auto note = LocalStore::note(db, id);
        if (!note) continue;
        // A note of another shared zone that was only moved here stays as it
        // is: its zone's record still holds it, and the send round moves it
        // on from the vanished folder.
        if (note->zone != zone && !note->zone.isEmpty()) continue;
        // A clean note of the own zone that lies under the mount stays: the
        // own zone still holds it, and removed here without a word to the
        // server it would live on on the user's other devices only.
        if (note->zone.isEmpty() && !note->needsUpload) continue;
        if (note->needsUpload && !note->zone.isEmpty()) {
            StoredNote kept = *note;
            kept.id = applier.newID();
            kept.zone.clear();
            kept.zonePath.reset();
            kept.systemFields.reset();
            kept.baseBody.reset();
            kept.baseTrashed.reset();
            kept.baseHash.reset();
            const auto flags = LocalStore::meta(db, id);
            applier.removeFetchedAway(db, id);
            LocalStoreRecord::insert(db, kept);
            if (flags)
                LocalStoreRecord::insert(db, NoteMeta{kept.id, flags->pinned, flags->favorite, flags->pinnedModifiedAt,
                                                      flags->favoriteModifiedAt, std::nullopt, true});
        } else if (note->needsUpload) {
            note->systemFields.reset();
            LocalStoreRecord::update(db, *note);
        } else {
            applier.removeFetchedAway(db, id);
        }
    }
}

// Note `id`'s record where it lives went, while this device's deletion of
// its record in a zone it left waits (the note moved, or a folder the user
// may only read kept it, see applyNote): the user's other device may hold
// the note there and have sent this deletion's twin, so with this copy gone
// that record is the note's last, and the deletion is dropped. True when
// there was one.
bool takeBackOtherDeletion(DatabaseConnection &db, const QUuid &id)
{
    // Only a clean row holding its zone's record: unsent changes stay
    // and go up again as new.
    auto rows = db.query(u"SELECT zone FROM note WHERE id = ? AND needsUpload = 0 AND systemFields IS NOT NULL"_s,
                         uuidText(id));
    if (!rows.next()) return false;
    const QString zone = rows.value<QString>(0);
    const QString name = SyncRecordName::note(id);
    auto dropped = db.query(u"DELETE FROM pendingDelete WHERE recordName = ? AND zone <> ? RETURNING 1"_s, name, zone);
    return dropped.next();
}

} // namespace

void Applier::removeFetchedAway(DatabaseConnection &db, const QUuid &id) const
{
    // Both: a record passed over meets no deletion of it waiting here.
    const bool passedOver = takePassedOver(db, id);
    if (takeBackOtherDeletion(db, id) || passedOver) {
        // The user's other device moved the note out of the folder into the
        // own zone, and that record came first, or the note's record in a
        // zone it left was to go: fetched again, that record now applies,
        // and finds its flags here.
        removeNoteKeepingFlags(db, id, now());
        *refetch = true;
        return;
    }
    const auto flags = LocalStore::meta(db, id);
    LocalStore::removeNote(db, id, false, now());
    // Other devices would keep flags of no note.
    if (flags && flags->systemFields)
        LocalStore::savePendingDelete(db, {SyncRecordName::noteMeta(id), flags->systemFields, QString()});
}

void Applier::removeNoteKeepingFlags(DatabaseConnection &db, const QUuid &id, const QDateTime &now)
{
    const auto flags = LocalStore::meta(db, id);
    LocalStore::removeNote(db, id, false, now);
    if (flags) LocalStoreRecord::insert(db, *flags);
}

void Applier::passOverOwnRecord(DatabaseConnection &db, const QUuid &id)
{
    LocalStore::saveSyncState(db, passedOverKey + uuidText(id), QByteArray(1, '\1'));
}

void Applier::endOwnedFolder(DatabaseConnection &db, const SharedFolder &folder)
{
    SyncEngine::markShareStopped(db, folder);
    releaseAttachments(db, folder);
    LocalStoreRecord::remove<SharedFolder>(db, folder.primaryKey());
}

bool Applier::takePassedOver(DatabaseConnection &db, const QUuid &id)
{
    const QString key = passedOverKey + uuidText(id);
    if (!LocalStore::syncState(db, key)) return false;
    db.execute(u"DELETE FROM syncState WHERE key = ?"_s, key);
    return true;
}

void Applier::forgetBaseOfDeleted(const SyncRef &ref, DatabaseConnection &db)
{
    const auto parts = SyncRecordName::split(ref.name);
    if (!parts || parts->first != u"Note") return;
    const QUuid id = QUuid::fromString(parts->second);
    if (id.isNull()) return;
    db.execute(u"UPDATE note SET baseBody = NULL, baseHash = NULL, baseTrashed = NULL "
               "WHERE id = ? AND zone <> ? AND systemFields IS NULL"_s,
               uuidText(id), ref.zone);
}

void Applier::applyDeleted(const SyncRef &ref, DatabaseConnection &db) const
{
    LocalStore::removePendingDelete(db, ref.name, ref.zone);
    const auto parts = SyncRecordName::split(ref.name);
    if (!parts) return;
    const auto &[prefix, rest] = *parts;

    // A row with unsent changes stays and goes up again as a new record.
    const auto keepOrRemove = [&](auto row, const auto &remove) {
        if (row.needsUpload) {
            row.systemFields.reset();
            LocalStoreRecord::update(db, row);
        } else {
            remove(row);
        }
    };

    if (prefix == u"Note") {
        const QUuid id = QUuid::fromString(rest);
        if (id.isNull()) return;
        // Zone and flag only: the body is read once, by the removal.
        auto rows = db.query(u"SELECT zone, needsUpload FROM note WHERE id = ?"_s, uuidText(id));
        if (!rows.next()) return;
        if (rows.value<QString>(0) != ref.zone) return forgetBaseOfDeleted(ref, db);
        if (rows.value<bool>(1))
            db.execute(u"UPDATE note SET systemFields = NULL WHERE id = ?"_s, uuidText(id));
        else
            removeFetchedAway(db, id);
    } else if (prefix == u"NoteMeta") {
        const QUuid id = QUuid::fromString(rest);
        if (id.isNull()) return;
        if (const auto meta = LocalStore::meta(db, id))
            keepOrRemove(*meta, [&](const NoteMeta &row) { LocalStoreRecord::remove<NoteMeta>(db, row.primaryKey()); });
    } else if (prefix == u"Setting") {
        if (const auto setting = LocalStoreRecord::fetchOne<StoredSetting>(db, {rest}))
            keepOrRemove(*setting,
                         [&](const StoredSetting &row) { LocalStoreRecord::remove<StoredSetting>(db, row.primaryKey()); });
    } else if (prefix == u"SharedFolder") {
        for (SharedFolder folder : LocalStoreRecord::fetchAll<SharedFolder>(db)) {
            if (SyncRecordName::sharedFolder(folder.zone) != ref.name) continue;
            // The user's other device lost a zone shared with the user; the
            // owner may have invited the user again since. While this
            // device's fetch knows the zone, the server tells it when the
            // user loses it: the folder stays, its record goes up again.
            if (!folder.isOwner && SyncEngine::fetchKnowsZone(db, folder.zone)) {
                folder.systemFields.reset();
                folder.needsUpload = true;
                LocalStoreRecord::update(db, folder);
                continue;
            }
            if (folder.isOwner) {
                endOwnedFolder(db, folder);
                continue;
            }
            keepOrRemove(folder, [&](const SharedFolder &row) {
                LocalStoreRecord::remove<SharedFolder>(db, row.primaryKey());
            });
        }
    } else if (prefix == u"Attachment") {
        const QList<SharedFolder> folders = LocalStoreRecord::fetchAll<SharedFolder>(db);
        const auto attachments = LocalStoreRecord::fetch<StoredAttachment>(
            db, StoredAttachment::table().selectAll + u" WHERE zone = ?"_s, {ref.zone});
        for (const StoredAttachment &attachment : attachments) {
            if (SyncRecordName::attachment(SyncEngine::wireRelPath(attachment.relPath, attachment.zone, folders))
                != ref.name)
                continue;
            keepOrRemove(attachment, [&](const StoredAttachment &row) {
                if (attachmentRoot) moves->trashAfterCommit(attachmentFile(row.relPath), row.relPath, row.hash);
                LocalStoreRecord::remove<StoredAttachment>(db, row.primaryKey());
            });
        }
    }
}

void Applier::detachZone(const QString &zone, DatabaseConnection &db) const
{
    if (zone.isEmpty()) return;
    const auto folder = LocalStoreRecord::fetchOne<SharedFolder>(db, {zone});
    if (folder && folder->isOwner) {
        // The user's own folder: everything in it goes up again from scratch.
        db.execute(u"UPDATE note SET systemFields = NULL, needsUpload = 1 WHERE zone = ?"_s, zone);
        db.execute(u"UPDATE attachment SET systemFields = NULL, needsUpload = 1 WHERE zone = ?"_s, zone);
        db.execute(u"DELETE FROM pendingDelete WHERE zone = ?"_s, zone);
        return;
    }
    if (!folder && SyncZone::isDefault(zone)) return;

    // A folder shared with the user takes every note under its mount along,
    // whatever zone it is in (dropNotes says which stay); without a folder
    // row only the zone's rows go.
    const QString where = folder ? u"zone = ? OR relPath LIKE ? ESCAPE '\\'"_s : u"zone = ?"_s;
    DatabaseArguments arguments{zone};
    if (folder) arguments.append(LocalStore::folderLikePattern(folder->mount));

    dropNotes(*this, db, zone, where, arguments);
    for (StoredAttachment attachment :
         LocalStoreRecord::fetch<StoredAttachment>(db, StoredAttachment::table().selectAll + u" WHERE "_s + where,
                                                   arguments)) {
        if (attachment.zone != zone && !attachment.zone.isEmpty()) continue;
        // A clean file of the own zone stays, as a note does: the own zone
        // still holds it, and the user's other devices keep it.
        if (attachment.zone.isEmpty() && !attachment.needsUpload) continue;
        if (attachment.needsUpload) {
            // A local file not sent yet stays, to go up in the own zone.
            attachment.zone.clear();
            attachment.systemFields.reset();
            LocalStoreRecord::update(db, attachment);
            continue;
        }
        if (attachmentRoot)
            moves->trashAfterCommit(attachmentFile(attachment.relPath), attachment.relPath, attachment.hash);
        LocalStoreRecord::remove<StoredAttachment>(db, attachment.primaryKey());
    }
    db.execute(u"DELETE FROM pendingDelete WHERE zone = ?"_s, zone);
    if (!folder) return;
    // Queued even when this device holds no version of the mount record:
    // one may have reached the server with its reply lost, and fetched back
    // it would mount the zone again. Without a tag it meets that version.
    LocalStore::savePendingDelete(db, {SyncRecordName::sharedFolder(zone), folder->systemFields, QString()});
    LocalStoreRecord::remove<SharedFolder>(db, folder->primaryKey());
}

} // namespace wenk

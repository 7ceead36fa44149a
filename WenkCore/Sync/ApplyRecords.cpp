// Fetched records reaching the rows: notes with their three-way merge and
// conflict copies, note flags, settings and attachment files.
#include "Sync/Applier.h"

#include "Database/BulkNoteWrites.h"
#include "Database/SyncZone.h"
#include "Model/LockedText.h"
#include "Model/Note.h"
#include "Model/TextMerge.h"
#include "Platform/ContentHash.h"
#include "Platform/FileIO.h"
#include "Sync/OtherZoneBases.h"
#include "Sync/SyncEngine.h"
#include "Sync/SyncLog.h"

#include <QFileInfo>

namespace wenk {

using namespace Qt::StringLiterals;
using LocalStoreValue::uuidText;

namespace {

const QDateTime epoch = LocalStoreValue::date(0);

// Older than any date a record carries.
QDateTime distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

// The change tag a pending deletion keeps; none for NULL or junk.
std::optional<QString> pendingTag(const PendingDelete &deletion)
{
    const auto metadata = SyncRecordMetadata::decode(deletion.systemFields);
    return metadata ? metadata->changeTag : std::nullopt;
}

// A zone of a folder someone else shares with the user read-only.
bool isReadOnlyHere(const QString &zone, DatabaseConnection &db)
{
    if (zone.isEmpty()) return false;
    const auto folder = LocalStoreRecord::fetchOne<SharedFolder>(db, {zone});
    return folder && folder->isReadOnly();
}

// The owner of `folderZone`, a folder someone else shares with the user, is
// a participant of `otherZone`, a folder the user shares: that owner's
// devices meet the note there too, take it in and delete their own record.
bool ownerTakesPart(const QString &folderZone, const QString &otherZone, DatabaseConnection &db)
{
    const auto parts = SyncZone::split(folderZone);
    if (!parts || otherZone.isEmpty()) return false;
    const auto other = LocalStoreRecord::fetchOne<SharedFolder>(db, {otherZone});
    return other && other->isOwner && other->participantNames().contains(parts->second);
}

// Of two zones of different owners, whether `zone` sorts before `other` by
// its name, which both owners spell alike; nothing for equal names.
std::optional<bool> sortsFirst(const QString &zone, const QString &other)
{
    const auto mine = SyncZone::split(zone);
    const auto theirs = SyncZone::split(other);
    if (!mine || !theirs || mine->first == theirs->first) return std::nullopt;
    return mine->first < theirs->first;
}

// The zone a note at `relPath` belongs in: the folder's it lies under, else the own zone.
QString zoneOfPath(const QString &relPath, DatabaseConnection &db)
{
    const auto folder = sharedFolderContaining(relPath, LocalStoreRecord::fetchAll<SharedFolder>(db));
    return folder ? folder->zone : QString();
}

// The body change of an applied record, noting a body that turned locked
// so that its plain text is purged once the write committed.
void setBody(const Applier &applier, DatabaseConnection &db, StoredNote &row, const QString &text)
{
    if (row.setBodyKeepingVersion(db, text, applier.now())) applier.moves->purgeAfterCommit();
}

} // namespace

int Applier::typeRank(const QString &type)
{
    if (type == u"SharedFolder") return 0;
    if (type == u"Share") return 1;
    return 2;
}

void Applier::writeHeldNotes(DatabaseConnection &db) const
{
    if (held->ids.isEmpty()) return;
    BulkNoteWrites::run(db, [&] {
        LocalStoreRecord::insertAll(db, held->rows);
        LocalStoreRecord::updateAll(db, held->changed);
    });
    held->rows.clear();
    held->changed.clear();
    held->ids.clear();
}

void Applier::updateNote(DatabaseConnection &db, const StoredNote &row) const
{
    if (!held->holding) {
        LocalStoreRecord::update(db, row);
        return;
    }
    // A note held already was written first (applyNote), so it is held once.
    held->ids.insert(row.id);
    held->changed.append(row);
}

bool Applier::applyChanged(const SyncRecord &record, DatabaseConnection &db) const
{
    if (record.type == u"Share") {
        writeHeldNotes(db);
        applyShare(record, db);
        return false;
    }
    const auto parts = SyncRecordName::split(record.name);
    if (!parts) return false;
    const auto &[prefix, rest] = *parts;
    if (prefix == u"Note") {
        const QUuid id = QUuid::fromString(rest);
        if (id.isNull()) return false;
        if (const auto mount = stoppedMount(record.zone, db)) return applyStoppedNote(record, id, *mount, db);
        const auto local = localRecord(record, db);
        if (!local) return false;
        std::optional<QString> zonePath;
        if (!record.zone.isEmpty()) zonePath = record.text(u"relPath"_s);
        return applyNote(*local, id, zonePath, db);
    }
    if (prefix == u"NoteMeta") {
        const QUuid id = QUuid::fromString(rest);
        if (!id.isNull()) applyNoteMeta(record, id, db);
    } else if (prefix == u"Setting") {
        applySetting(record, rest, db);
    } else if (prefix == u"Attachment") {
        if (const auto mount = stoppedMount(record.zone, db)) applyStoppedAttachment(record, *mount, db);
        else if (const auto local = localRecord(record, db)) applyAttachment(*local, db);
    } else if (prefix == u"SharedFolder") {
        // Mounts and moves read and change note rows.
        writeHeldNotes(db);
        applySharedFolder(record, db);
    }
    return false;
}

void Applier::copyRecordFields(const SyncRecord &record, StoredNote &row, bool derived)
{
    if (const auto path = record.text(u"relPath"_s)) row.relPath = *path;
    if (const auto created = record.date(u"createdAt"_s)) row.createdAt = *created;
    if (const auto modified = record.date(u"modifiedAt"_s)) row.modifiedAt = *modified;
    if (const auto trashed = record.flag(u"isTrashed"_s)) row.isTrashed = *trashed;
    if (!derived) std::tie(row.title, row.preview) = Note::makeSynced(row.body, row.relPath);
    if (const auto title = record.text(u"title"_s); title && !title->isEmpty()) row.title = *title;
}

bool Applier::applyNote(const SyncRecord &record, const QUuid &id, const std::optional<QString> &zonePath,
                        DatabaseConnection &db) const
{
    // A record without its text would empty the note: it is no version of it.
    const auto body = record.text(u"body"_s);
    if (!body) {
        syncLog(u"ignored "_s + record.name + u": no body"_s);
        return false;
    }
    const QString &remoteBody = *body;
    // The same note twice in a page: the second applies to the first.
    if (held->ids.contains(id)) writeHeldNotes(db);
    auto existing = LocalStore::note(db, id);

    if (!existing) {
        if (const auto deletion = LocalStore::fetchPendingDelete(db, record.name, record.zone)) {
            const auto deletedTag = pendingTag(*deletion);
            // Deleted here at the version that comes back: it stays deleted.
            if (deletedTag == record.changeTag) return false;
            LocalStore::removePendingDelete(db, record.name, record.zone);
        }
        StoredNote row;
        row.id = id;
        row.body = remoteBody;
        // copyRecordFields takes the record's path and dates; the clock (a
        // time zone lookup) only for a record without one of them.
        if (!record.date(u"createdAt"_s) || !record.date(u"modifiedAt"_s)) row.createdAt = row.modifiedAt = now();
        row.contentHash = sha256Hex(remoteBody);
        row.isLocked = LockedText::isLockedText(remoteBody);
        copyRecordFields(record, row);
        row.baseBody = remoteBody;
        row.baseHash = row.contentHash;
        row.baseTrashed = record.flag(u"isTrashed"_s);
        row.systemFields = metadataColumn(record);
        row.zone = record.zone;
        row.zonePath = zonePath;
        row.needsUpload = false;
        if (held->holding) {
            held->ids.insert(id);
            held->rows.append(std::move(row));
        } else {
            LocalStoreRecord::insert(db, row);
        }
        return false;
    }

    StoredNote row = *existing;
    if (row.zone == record.zone) {
        if (holdsVersion(row.systemFields, record)) return false;
    } else if (row.systemFields && record.zone.isEmpty()) {
        // An old own-zone record never pulls a note back out of a folder
        // someone else shares with this user.
        // If the user's other device moved it out, the deletion there is
        // still to come; the record is remembered until then.
        const auto folder = LocalStoreRecord::fetchOne<SharedFolder>(db, {row.zone});
        if (folder && !folder->isOwner) {
            passOverOwnRecord(db, id);
            return false;
        }
        takePassedOver(db, id);
    }
    bool copied = false;
    // The note moves to the record's zone, yet the record it leaves stays.
    bool leftRecordStays = false;
    if (row.zone != record.zone && row.systemFields) {
        const bool recordReadOnly = isReadOnlyHere(record.zone, db);
        const bool rowReadOnly = isReadOnlyHere(row.zone, db);
        // A note in a folder the user shares and in one of another person
        // who takes part in it (and sees the user's): each side may be
        // unable to delete the other's record, so the two owners' devices
        // agree on one zone without asking: the one whose name sorts first.
        // The other owner's devices take the note there and delete their
        // own record; the keeper passes the record over, remembering it, so
        // that the note comes back from there should its own record go.
        if (ownerTakesPart(record.zone, row.zone, db) || ownerTakesPart(row.zone, record.zone, db)) {
            const auto recordFirst = sortsFirst(record.zone, row.zone);
            // Names alike, no order both sides see: a folder the user may
            // only read leaves the note where it is.
            if (recordFirst ? !*recordFirst : recordReadOnly) {
                passOverOwnRecord(db, id);
                return false;
            }
        } else if (recordReadOnly && rowReadOnly) {
            // Two folders the user may only read (of two owners who do not
            // see each other's, or a move whose deletion is still to come):
            // the user may delete the note in neither. The user's devices
            // show it in the one whose name (or else key) sorts first; the
            // other's record is passed over, remembered, so that the note
            // comes back from there should the first one's go. A deletion or
            // a copy sent into either would be refused, and each refusal
            // fetches everything again.
            const bool recordFirst = sortsFirst(record.zone, row.zone).value_or(record.zone < row.zone);
            passOverOwnRecord(db, id);
            if (!recordFirst) return false;
            leftRecordStays = true;
        } else if (!recordReadOnly && rowReadOnly) {
            // The server holds the note in a folder the user may only read as
            // well (a move out of it refused there): that folder keeps it,
            // this zone's record goes, and a text only it holds lives on in a
            // copy. Taken here, the note would queue a deletion the folder
            // refuses again, and every fetch would start over.
            LocalStore::savePendingDelete(db, {record.name, metadataColumn(record), record.zone});
            if (row.body != remoteBody) {
                StoredNote version = row;
                version.body = remoteBody;
                keepConflictCopy(db, version);
                return true;
            }
            return false;
        }
    }
    // A version of a zone the note left here while that zone's deletion of
    // it waits marked (OtherZoneBases.h: sent without an answer, it may
    // have gone through, and this may be a record made anew from an older
    // text): it takes the note neither back nor merges; it meets the note
    // as when it refuses that deletion. Unless the note's path lies in that
    // zone again (its folder went, and it goes back).
    if (row.zone != record.zone && OtherZoneBases::marked(db, record.name, record.zone)
        && zoneOfPath(row.relPath, db) != record.zone) {
        const auto deletion = LocalStore::fetchPendingDelete(db, record.name, record.zone);
        if (deletion && pendingTag(*deletion) == record.changeTag) return false;
        return takeLateVersion(record, row, db);
    }
    if (row.zone != record.zone) {
        // The note now lives in the record's zone; a deletion queued there
        // would remove what was just taken.
        LocalStore::removePendingDelete(db, record.name, record.zone);
        if (leftRecordStays) {
            // The old zone's text stays there; only an edit of it made here,
            // which that folder refuses, lives on in a copy.
            if (row.needsUpload && row.body != remoteBody) {
                keepConflictCopy(db, row);
                copied = true;
                row.needsUpload = false;
            }
        } else if (row.systemFields) {
            // The server holds the note in the old zone as well (a move whose
            // deletion failed there, or a device that brought it back): that
            // record goes, and a text only it holds lives on in a copy. Its
            // text is no ancestor of this one, so no merge.
            const PendingDelete deletion{record.name, row.systemFields, row.zone};
            LocalStore::savePendingDelete(db, deletion);
            // The row's base becomes this record's text, no version of the
            // old zone's.
            if (row.baseBody != remoteBody) OtherZoneBases::mark(db, deletion);
            if (row.body != remoteBody) {
                keepConflictCopy(db, row);
                copied = true;
                row.needsUpload = false;
            }
        }
    }
    row.zone = record.zone;
    row.zonePath = zonePath;
    // The row becomes the server's note, clean. Its path comes first, so
    // that a new text's title and preview are derived once, on that path.
    const auto takeServers = [&] {
        if (const auto path = record.text(u"relPath"_s)) row.relPath = *path;
        const bool newText = row.body != remoteBody;
        setBody(*this, db, row, remoteBody);
        copyRecordFields(record, row, newText);
        row.baseBody = remoteBody;
        row.baseHash = row.contentHash;
        row.baseTrashed = record.flag(u"isTrashed"_s);
        row.systemFields = metadataColumn(record);
        row.needsUpload = false;
        updateNote(db, row);
    };

    if (!row.needsUpload) {
        takeServers();
        return copied;
    }

    const QDateTime remoteModified = record.date(u"modifiedAt"_s).value_or(distantPast());
    const TextMerge::Result merged = TextMerge::merge(row.baseBody.value_or(QString()), row.body, remoteBody);
    if (merged) {
        // The later side's path and trash flag, taken first: a new text's
        // title and preview are derived once, on that path.
        const bool serverLater = remoteModified > row.modifiedAt;
        if (serverLater) {
            if (const auto path = record.text(u"relPath"_s)) row.relPath = *path;
            if (const auto trashed = record.flag(u"isTrashed"_s)) row.isTrashed = *trashed;
        }
        const bool newText = row.body != *merged;
        setBody(*this, db, row, *merged);
        if (serverLater && !newText) std::tie(row.title, row.preview) = Note::makeSynced(row.body, row.relPath);
        row.modifiedAt = std::max(remoteModified, row.modifiedAt);
        row.baseBody = remoteBody;
        row.baseHash = sha256Hex(remoteBody);
        row.baseTrashed = record.flag(u"isTrashed"_s);
        row.systemFields = metadataColumn(record);
        const bool likeServer = *merged == remoteBody && record.text(u"relPath"_s) == row.relPath
                                && record.flag(u"isTrashed"_s) == row.isTrashed;
        if (likeServer) row.needsUpload = false;
        updateNote(db, row);
        return false;
    }

    // The edits collide: the local text goes into a copy beside the note,
    // which takes the server's text.
    keepConflictCopy(db, row);
    takeServers();
    return true;
}

void Applier::keepConflictCopy(DatabaseConnection &db, const StoredNote &row) const
{
    const StoredNote copy = keepCopy(db, row, u"conflict"_s, row.folderPath());
    if (const auto flags = LocalStore::meta(db, row.id)) {
        const QDateTime time = now();
        LocalStoreRecord::insert(db, NoteMeta{copy.id, flags->pinned, flags->favorite, time, time, std::nullopt, true});
    }
}

void Applier::applyNoteMeta(const SyncRecord &record, const QUuid &id, DatabaseConnection &db) const
{
    const NoteMeta incoming{id,
                            record.flag(u"pinned"_s).value_or(false),
                            record.flag(u"favorite"_s).value_or(false),
                            record.date(u"pinnedModifiedAt"_s).value_or(epoch),
                            record.date(u"favoriteModifiedAt"_s).value_or(epoch),
                            metadataColumn(record),
                            false};
    auto row = LocalStore::meta(db, id);
    if (!row) {
        LocalStore::removePendingDelete(db, record.name, record.zone);
        LocalStoreRecord::insert(db, incoming);
        return;
    }
    if (holdsVersion(row->systemFields, record)) return;
    if (incoming.pinnedModifiedAt >= row->pinnedModifiedAt) {
        row->pinned = incoming.pinned;
        row->pinnedModifiedAt = incoming.pinnedModifiedAt;
    }
    if (incoming.favoriteModifiedAt >= row->favoriteModifiedAt) {
        row->favorite = incoming.favorite;
        row->favoriteModifiedAt = incoming.favoriteModifiedAt;
    }
    row->systemFields = incoming.systemFields;
    row->needsUpload = !(row->pinned == incoming.pinned && row->favorite == incoming.favorite
                         && row->pinnedModifiedAt == incoming.pinnedModifiedAt
                         && row->favoriteModifiedAt == incoming.favoriteModifiedAt);
    LocalStoreRecord::save(db, *row);
}

void Applier::applySetting(const SyncRecord &record, const QString &key, DatabaseConnection &db) const
{
    const StoredSetting incoming{key, record.text(u"value"_s).value_or(QString()),
                                 record.date(u"modifiedAt"_s).value_or(epoch), metadataColumn(record), false};
    auto row = LocalStoreRecord::fetchOne<StoredSetting>(db, {key});
    if (!row) {
        LocalStoreRecord::insert(db, incoming);
        return;
    }
    if (holdsVersion(row->systemFields, record)) return;
    if (row->needsUpload && row->modifiedAt > incoming.modifiedAt) row->systemFields = incoming.systemFields;
    else *row = incoming;
    LocalStoreRecord::save(db, *row);
}

void Applier::applyAttachment(const SyncRecord &record, DatabaseConnection &db) const
{
    if (!attachmentRoot) return;
    const auto relPath = record.text(u"relPath"_s);
    if (!relPath || !isSafePath(*relPath)) return;
    const QString hash = record.text(u"hash"_s).value_or(QString());
    auto row = LocalStoreRecord::fetchOne<StoredAttachment>(db, {*relPath});
    // A row that did not hold this record takes it over: a deletion of the
    // record waiting here was meant for the file that held it before (one
    // that left the folder), not for this one.
    if (row && !(row->zone == record.zone && row->systemFields))
        LocalStore::removePendingDelete(db, record.name, record.zone);
    // A row that held a record of one of the user's own zones goes to the
    // zone of a folder now mounted where it lies: that record goes, or a
    // fetch from the beginning would bring the file back there once the
    // folder is gone, on this device only.
    if (row && row->systemFields && row->zone != record.zone && SyncZone::isDefault(row->zone)) {
        const QString wire =
            SyncEngine::wireRelPath(row->relPath, row->zone, LocalStoreRecord::fetchAll<SharedFolder>(db));
        LocalStore::savePendingDelete(db, {SyncRecordName::attachment(wire), row->systemFields, row->zone});
    }
    if (row && row->needsUpload && row->hash != hash) {
        // The local file waits to upload and wins.
        row->systemFields = metadataColumn(record);
        row->zone = record.zone;
        LocalStoreRecord::update(db, *row);
        return;
    }
    const QString file = attachmentFile(*relPath);
    bool write = !(row && row->hash == hash);
    if (write) {
        const auto onDisk = FileIO::readRegularFile(file, qint64(1) << 30);
        if (onDisk && sha256Hex(*onDisk) == hash) write = false;
    }
    if (write) {
        // A failed write fails the page: no row claims bytes its file lacks.
        if (const auto bytes = record.bytes(u"file"_s)) moves->write(file, *bytes);
    }
    LocalStoreRecord::save(db, StoredAttachment{*relPath, hash, metadataColumn(record), false, record.zone});
}

} // namespace wenk

// The server's answer to one send, written back to the rows.
#include "Sync/SyncEngine.h"

#include "Database/SyncZone.h"
#include "Model/Note.h"
#include "Platform/ContentHash.h"
#include "Sync/OtherZoneBases.h"
#include "Sync/SyncLog.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace wenk {

using namespace Qt::StringLiterals;
using LocalStoreValue::uuidText;

namespace {

// The metadata column for a record the server holds: empty bytes (the next
// send goes without metadata) when it cannot be written.
QByteArray metadataBlob(const SyncRecord &record)
{
    return record.metadata().encoded().value_or(QByteArray());
}

// A field of the record as sent, else of the record as saved.
template <typename Read>
auto sentElseSaved(const SyncRecord &saved, const SyncRecord *sent, Read read) -> decltype(read(saved))
{
    if (sent)
        if (auto value = read(*sent)) return value;
    return read(saved);
}

// Failures of single records that say the whole round cannot go on.
bool endsRound(SyncError::Kind kind)
{
    switch (kind) {
    case SyncError::Kind::NetworkUnavailable:
    case SyncError::Kind::QuotaExceeded:
    case SyncError::Kind::NotAuthenticated:
    case SyncError::Kind::ZoneNotFound: return true;
    default: return false;
    }
}

// A saved Note record's write-back as a row of values: the note, the text
// as sent and its hash, the trash flag, the metadata, the zone's path, the
// library path, the zone the record was saved in and its name.
struct NoteWriteBack {
    qsizetype at = 0; // in the saved records
    QString noteID;
    DatabaseArguments values;
};

NoteWriteBack noteWriteBack(qsizetype at, const QString &noteID, const SyncRecord &saved, const SyncRecord *sent,
                            DatabaseConnection &db)
{
    const auto textOf = [&](const QString &key) {
        return sentElseSaved(saved, sent, [&](const SyncRecord &r) { return r.text(key); });
    };
    const QString sentBody = textOf(u"body"_s).value_or(QString());
    const auto wirePath = textOf(u"relPath"_s);
    const auto localPath = wirePath ? SyncEngine::localRelPath(*wirePath, saved.zone, db) : std::nullopt;
    const std::optional<QString> zonePath = saved.zone.isEmpty() ? std::nullopt : wirePath;
    return {at, noteID,
            databaseArguments(noteID, sentBody, sha256Hex(sentBody), saved.flag(u"isTrashed"_s), metadataBlob(saved),
                              zonePath, localPath, saved.zone, saved.name)};
}

// Writes back the notes whose rows are still in the zone they were saved
// in, a few hundred per statement: the sent text becomes the base, and only
// a row that still is what went out is clean. While the note's record in a
// zone it left waits to be deleted, its base stays the text that zone held:
// a version sent there late merges against it (a base both descend from).
// Gives the positions of the records it wrote back.
QSet<qsizetype> writeBackNotes(const QList<NoteWriteBack> &notes, DatabaseConnection &db)
{
    constexpr qsizetype perStatement = 256;
    const QString row = u"(?, ?, ?, ?, ?, ?, ?, ?, ?)"_s;
    QSet<qsizetype> written;
    for (qsizetype start = 0; start < notes.size(); start += perStatement) {
        const qsizetype count = std::min(perStatement, notes.size() - start);
        QStringList rows(count, row);
        DatabaseArguments arguments;
        arguments.reserve(count * 9);
        QHash<QString, qsizetype> positions;
        for (qsizetype i = start; i < start + count; ++i) {
            arguments.append(notes[i].values);
            positions.insert(notes[i].noteID, notes[i].at);
        }
        auto updated = db.queryArguments(
            u"UPDATE note SET baseBody = iif(v.leaving, note.baseBody, v.column2), "
            "baseHash = iif(v.leaving, note.baseHash, v.column3), "
            "baseTrashed = iif(v.leaving, note.baseTrashed, v.column4), systemFields = v.column5, "
            "zonePath = v.column6, needsUpload = NOT (note.body IS v.column2 AND note.relPath IS v.column7 AND "
            "note.isTrashed IS v.column4) FROM (SELECT w.*, EXISTS (SELECT 1 FROM pendingDelete AS p WHERE "
            "p.recordName = w.column9 AND p.zone <> w.column8) AS leaving FROM (VALUES "_s
                + rows.join(u", "_s) + u") AS w) AS v WHERE note.id = v.column1 AND note.zone = v.column8 RETURNING note.id"_s,
            arguments);
        while (updated.next()) written.insert(positions.value(updated.value<QString>(0)));
    }
    return written;
}

// True when a deletion was queued: it now carries the tag just saved.
bool refreshPendingDelete(DatabaseConnection &db, const QString &name, const QString &zone, const QByteArray &blob)
{
    auto deletion = LocalStore::fetchPendingDelete(db, name, zone);
    if (!deletion) return false;
    deletion->systemFields = blob;
    LocalStoreRecord::update(db, *deletion);
    return true;
}

} // namespace

SyncEngine::SendOutcome SyncEngine::applySendResult(const SyncSendResult &result, const QList<SyncRecord> &sent,
                                                    const Applier &applier, DatabaseConnection &db)
{
    QHash<std::pair<QString, QString>, const SyncRecord *> sentByName;
    for (const SyncRecord &record : sent)
        if (!sentByName.contains({record.name, record.zone})) sentByName.insert({record.name, record.zone}, &record);
    const auto sentAs = [&](const SyncRecord &saved) { return sentByName.value({saved.name, saved.zone}, nullptr); };

    // Saved notes together first: a statement per note rewrote a slice's
    // rows one by one, each after a query of its own. What that leaves (a
    // note moved or gone meanwhile, a name seen twice) goes one by one, in
    // the order the server answered.
    QList<NoteWriteBack> notes;
    QSet<QString> noteIDs;
    for (qsizetype i = 0; i < result.saved.size(); ++i) {
        const SyncRecord &saved = result.saved[i];
        const auto parts = SyncRecordName::split(saved.name);
        if (!parts || parts->first != u"Note") continue;
        const QUuid id = QUuid::fromString(parts->second);
        if (id.isNull()) continue;
        const QString noteID = uuidText(id);
        if (noteIDs.contains(noteID)) continue;
        noteIDs.insert(noteID);
        notes.append(noteWriteBack(i, noteID, saved, sentAs(saved), db));
    }
    const QSet<qsizetype> written = writeBackNotes(notes, db);
    for (qsizetype i = 0; i < result.saved.size(); ++i)
        if (!written.contains(i)) writeBackSaved(result.saved[i], sentAs(result.saved[i]), db);
    for (const SyncRef &ref : result.deleted) {
        LocalStore::removePendingDelete(db, ref.name, ref.zone);
        Applier::forgetBaseOfDeleted(ref, db);
    }
    OtherZoneBases::forgetStale(db);

    // In a fixed order, so that every device settles the same way.
    QList<SyncRef> failed = result.failed.keys();
    std::sort(failed.begin(), failed.end(), [](const SyncRef &a, const SyncRef &b) {
        return std::tie(a.name, a.zone) < std::tie(b.name, b.zone);
    });
    SendOutcome outcome;
    for (const SyncRef &ref : std::as_const(failed)) {
        const SyncError &error = result.failed.value(ref);
        // Another user's zone the server does not show the user: taken out
        // of it, and this device knew the folder only from the mount record
        // the user's other device sent, so no fetch will say it went. It
        // goes as a removed zone does, unsent rows staying at home to go up
        // in the next round.
        if (error.kind == SyncError::Kind::ZoneNotFound && !SyncZone::isDefault(ref.zone)) {
            applier.detachZone(ref.zone, db);
            // A note it took along whose own-zone record was passed over:
            // fetched from the start, that record applies.
            if (*applier.refetch) SyncEngine::forgetFetchToken(db);
            continue;
        }
        outcome.conflicts += handleSendFailure(ref, error, applier, db);
        if (!outcome.stop && endsRound(error.kind)) outcome.stop = error;
    }
    return outcome;
}

void SyncEngine::writeBackSaved(const SyncRecord &saved, const SyncRecord *sent, DatabaseConnection &db)
{
    const auto parts = SyncRecordName::split(saved.name);
    if (!parts) return;
    const auto &[prefix, rest] = *parts;
    const QByteArray blob = metadataBlob(saved);
    const auto textOf = [&](const QString &key) {
        return sentElseSaved(saved, sent, [&](const SyncRecord &r) { return r.text(key); });
    };
    const auto wirePath = textOf(u"relPath"_s);
    const auto localPath = wirePath ? localRelPath(*wirePath, saved.zone, db) : std::nullopt;

    if (prefix == u"Note") {
        const QUuid id = QUuid::fromString(rest);
        if (id.isNull()) return;
        const QString noteID = uuidText(id);
        if (!writeBackNotes({noteWriteBack(0, noteID, saved, sent, db)}, db).isEmpty()) return;
        const bool found = db.fetchValue<bool>(u"SELECT 1 FROM note WHERE id = ?"_s, noteID).has_value();
        if (!refreshPendingDelete(db, saved.name, saved.zone, blob) && found) {
            // The note moved to another zone in flight: the copy just saved
            // in the old one goes.
            LocalStore::savePendingDelete(db, {saved.name, blob, saved.zone});
        }
    } else if (prefix == u"NoteMeta") {
        const QUuid id = QUuid::fromString(rest);
        auto row = id.isNull() ? std::nullopt : LocalStore::meta(db, id);
        if (!row) {
            refreshPendingDelete(db, saved.name, saved.zone, blob);
            return;
        }
        row->systemFields = blob;
        row->needsUpload = !(saved.flag(u"pinned"_s) == row->pinned && saved.flag(u"favorite"_s) == row->favorite
                             && saved.date(u"pinnedModifiedAt"_s) == row->pinnedModifiedAt
                             && saved.date(u"favoriteModifiedAt"_s) == row->favoriteModifiedAt);
        LocalStoreRecord::update(db, *row);
    } else if (prefix == u"Setting") {
        auto row = LocalStoreRecord::fetchOne<StoredSetting>(db, {rest});
        if (!row) return;
        row->systemFields = blob;
        row->needsUpload = saved.text(u"value"_s) != row->value;
        LocalStoreRecord::update(db, *row);
    } else if (prefix == u"SharedFolder") {
        const auto zone = textOf(u"zone"_s);
        if (!zone) return;
        auto row = LocalStoreRecord::fetchOne<SharedFolder>(db, {*zone});
        if (!row) {
            // Left, stopped or merged away in flight: the record just saved
            // goes too, else it comes back as a folder of a zone no longer
            // fetched.
            if (!refreshPendingDelete(db, saved.name, saved.zone, blob))
                LocalStore::savePendingDelete(db, {saved.name, blob, saved.zone});
            return;
        }
        row->systemFields = blob;
        row->needsUpload = !(textOf(u"mount"_s) == row->mount && textOf(u"title"_s) == row->title);
        LocalStoreRecord::update(db, *row);
    } else if (prefix == u"Attachment") {
        if (!localPath) return;
        auto row = LocalStoreRecord::fetchOne<StoredAttachment>(db, {*localPath});
        if (!row) return;
        row->systemFields = blob;
        row->zone = saved.zone;
        row->needsUpload = textOf(u"hash"_s) != row->hash;
        LocalStoreRecord::update(db, *row);
    }
}

int SyncEngine::handleSendFailure(const SyncRef &ref, const SyncError &error, const Applier &applier,
                                  DatabaseConnection &db)
{
    const auto parts = SyncRecordName::split(ref.name);
    const QString prefix = parts ? parts->first : QString();
    const QString rest = parts ? parts->second : QString();

    switch (error.kind) {
    case SyncError::Kind::ServerRecordChanged: {
        if (!error.serverRecord) {
            syncLog(u"send of "_s + ref.name + u" refused without the server's record"_s);
            return 0;
        }
        // The zone as this device spells it: a record another user saved
        // into a shared zone may come back in that user's spelling.
        SyncRecord server = *error.serverRecord;
        server.zone = ref.zone;
        if (auto deletion = LocalStore::fetchPendingDelete(db, ref.name, ref.zone)) {
            if (prefix == u"Note") {
                // A note deleted here but edited elsewhere comes back.
                const QUuid id = QUuid::fromString(rest);
                const auto row = id.isNull() ? std::nullopt : LocalStore::note(db, id);
                // A note that moved out of one of the user's own zones, or
                // out of a folder the user stopped sharing: the version left
                // behind joins it where it lives now, merged against the
                // base this waiting deletion kept, and the deletion goes
                // again at that version. Out of another user's zone, the
                // version meets it as the applier meets a record from
                // another zone (that zone may keep it). Left alone, such a
                // record would live on with no row.
                if (row && row->zone != ref.zone
                    && (SyncZone::isDefault(ref.zone) || Applier::stoppedMount(ref.zone, db)))
                    return applier.takeLateVersion(server, *row, db) ? 1 : 0;
                LocalStore::removePendingDelete(db, ref.name, ref.zone);
                if (row && row->zone == ref.zone) return 0;
                return applier.applyChanged(server, db) ? 1 : 0;
            }
            // Sent again later against the server's current version.
            deletion->systemFields = metadataBlob(server);
            LocalStoreRecord::update(db, *deletion);
            return 0;
        }
        return applier.applyChanged(server, db) ? 1 : 0;
    }
    case SyncError::Kind::UnknownItem: {
        LocalStore::removePendingDelete(db, ref.name, ref.zone);
        // The rows go up again as records new to the server.
        if (prefix == u"Note") {
            db.execute(u"UPDATE note SET systemFields = NULL WHERE id = ? AND zone = ?"_s, rest, ref.zone);
        } else if (prefix == u"NoteMeta") {
            db.execute(u"UPDATE noteMeta SET systemFields = NULL WHERE noteID = ?"_s, rest);
        } else if (prefix == u"Setting") {
            db.execute(u"UPDATE setting SET systemFields = NULL WHERE key = ?"_s, rest);
        } else if (prefix == u"SharedFolder") {
            for (const SharedFolder &folder : LocalStoreRecord::fetchAll<SharedFolder>(db)) {
                if (SyncRecordName::sharedFolder(folder.zone) != ref.name) continue;
                // Only the user's devices delete the record of a folder the
                // user owns: another one ended it.
                if (folder.isOwner) Applier::endOwnedFolder(db, folder);
                else db.execute(u"UPDATE sharedFolder SET systemFields = NULL WHERE zone = ?"_s, folder.zone);
            }
        } else if (prefix == u"Attachment") {
            const QList<SharedFolder> folders = LocalStoreRecord::fetchAll<SharedFolder>(db);
            for (const StoredAttachment &attachment : LocalStoreRecord::fetch<StoredAttachment>(
                     db, StoredAttachment::table().selectAll + u" WHERE zone = ?"_s, {ref.zone}))
                if (SyncRecordName::attachment(wireRelPath(attachment.relPath, attachment.zone, folders)) == ref.name)
                    db.execute(u"UPDATE attachment SET systemFields = NULL WHERE relPath = ?"_s, attachment.relPath);
        }
        return 0;
    }
    case SyncError::Kind::PermissionFailure: {
        const bool refusedDeletion = LocalStore::fetchPendingDelete(db, ref.name, ref.zone).has_value();
        LocalStore::removePendingDelete(db, ref.name, ref.zone);
        // What this device deleted lives on in the folder; only the server's
        // record brings it back, and the transport fetches no single record:
        // the next fetch starts over, and finds the rows here it already
        // holds unchanged.
        if (prefix == u"Attachment") {
            // So does a file of the folder this device wrote over, refused
            // or stopped with the rest, as the member's other devices and the
            // owner have it.
            const bool changedHeld = db.fetchValue<bool>(u"SELECT EXISTS(SELECT 1 FROM attachment WHERE zone = ? AND "
                                                         "needsUpload AND systemFields IS NOT NULL)"_s,
                                                         ref.zone)
                                         .value_or(false);
            db.execute(u"UPDATE attachment SET needsUpload = 0 WHERE zone = ?"_s, ref.zone);
            if (refusedDeletion || changedHeld) forgetFetchToken(db);
            return 0;
        }
        if (prefix != u"Note") return 0;
        const QUuid id = QUuid::fromString(rest);
        auto row = id.isNull() ? std::nullopt : LocalStore::note(db, id);
        if (!row) {
            if (refusedDeletion) forgetFetchToken(db);
            return 0;
        }
        if (refusedDeletion && row->zone != ref.zone) {
            // Moved out of a folder that keeps it: fetched again, the folder's
            // record takes the note back, the record in its new zone goes and
            // a changed text stays in a copy, as when the server moved it.
            forgetFetchToken(db);
            return 0;
        }
        // A note the server never had in this zone is a change as a whole:
        // one that moved in from elsewhere keeps the base of its old zone,
        // whose record is gone.
        const bool fresh = !row->baseBody || !row->systemFields;
        const bool changed = fresh ? !row->body.isEmpty() : row->body != *row->baseBody;
        if (changed) applier.keepCopy(db, *row, u"not saved to shared folder"_s, QString());
        if (fresh) {
            if (changed) {
                // The flags live in the own zone whatever the note's zone,
                // and the server keeps them: so does this device, for the
                // note may come back from there (another device's edit of
                // it), and otherwise their record's deletion comes.
                Applier::removeNoteKeepingFlags(db, id, applier.now());
                // An own-zone record of the note passed over while it lay in
                // the folder (the user's other device took it home) is the
                // note now: fetched again, it applies.
                if (Applier::takePassedOver(db, id)) forgetFetchToken(db);
            } else {
                row->needsUpload = false;
                LocalStoreRecord::update(db, *row);
            }
            return 1;
        }
        if (changed && row->setBodyKeepingVersion(db, *row->baseBody, applier.now())) applier.moves->purgeAfterCommit();
        if (row->zone == ref.zone) {
            // A move or trash the server refused goes back to the server's
            // version too, or this device alone would keep it.
            if (row->baseTrashed) row->isTrashed = *row->baseTrashed;
            const auto serverPath = row->zonePath ? localRelPath(*row->zonePath, row->zone, db) : std::nullopt;
            if (serverPath && *serverPath != row->relPath) {
                row->relPath = *serverPath;
                std::tie(row->title, row->preview) = Note::makeSynced(row->body, row->relPath);
            }
        }
        row->needsUpload = false;
        LocalStoreRecord::update(db, *row);
        return 1;
    }
    case SyncError::Kind::Other:
        syncLog(u"send of "_s + ref.name + u" failed: "_s + error.message);
        return 0;
    default:
        // Network, quota, account, zone: the row stays pending; the round ends.
        return 0;
    }
}

} // namespace wenk

// Folders the user stopped sharing, here or on another of the user's
// devices: their notes went home to the own zone under the folder's former
// mount, while the zone on the server may still bring versions a member
// sent as the share ended.
#include "Sync/Applier.h"

#include "Model/LockedText.h"
#include "Model/Note.h"
#include "Model/TextMerge.h"
#include "Platform/ContentHash.h"
#include "Platform/FileIO.h"
#include "Sync/OtherZoneBases.h"
#include "Sync/SyncEngine.h"
#include "Sync/SyncLog.h"

#include <algorithm>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

const QString stoppedKey = u"stoppedShares"_s;
// Late records come within moments of the end; the oldest stops are forgotten.
constexpr qsizetype keptStops = 100;

// "zone\tmount" lines, oldest first.
QList<std::pair<QString, QString>> readStops(DatabaseConnection &db)
{
    QList<std::pair<QString, QString>> stops;
    const QString text = QString::fromUtf8(LocalStore::syncState(db, stoppedKey).value_or(QByteArray()));
    for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype tab = line.indexOf(u'\t');
        if (tab > 0) stops.append({line.left(tab), line.sliced(tab + 1)});
    }
    return stops;
}

std::optional<QString> pendingTag(const PendingDelete &deletion)
{
    const auto metadata = SyncRecordMetadata::decode(deletion.systemFields);
    return metadata ? metadata->changeTag : std::nullopt;
}

// The record's path under the folder's former mount; nothing for an unsafe one.
std::optional<QString> homePath(const SyncRecord &record, const QString &mount)
{
    const auto path = record.text(u"relPath"_s);
    if (!path || !Applier::isSafePath(*path)) {
        syncLog(u"ignored "_s + record.name + u": unsafe path"_s);
        return std::nullopt;
    }
    return mount + u'/' + *path;
}

} // namespace

QHash<QString, QString> SyncEngine::stoppedShares(DatabaseConnection &db)
{
    QHash<QString, QString> mounts;
    for (const auto &[zone, mount] : readStops(db)) mounts.insert(zone, mount);
    return mounts;
}

void SyncEngine::markShareStopped(DatabaseConnection &db, const SharedFolder &folder)
{
    QList<std::pair<QString, QString>> stops = readStops(db);
    stops.removeIf([&](const auto &stop) { return stop.first == folder.zone; });
    stops.append({folder.zone, folder.mount});
    if (stops.size() > keptStops) stops.remove(0, stops.size() - keptStops);
    QStringList lines;
    for (const auto &[zone, mount] : std::as_const(stops)) lines.append(zone + u'\t' + mount);
    LocalStore::saveSyncState(db, stoppedKey, lines.join(u'\n').toUtf8());
}

void SyncEngine::stopSharedFolder(const LocalStore &store, const QString &zone)
{
    store.write([&](DatabaseConnection &db) {
        const auto folder = LocalStoreRecord::fetchOne<SharedFolder>(db, {zone});
        if (!folder) return;
        if (folder->isOwner) {
            markShareStopped(db, *folder);
            // Named by their paths inside the folder, which only its row knows.
            Applier::releaseAttachments(db, *folder);
        }
        LocalStore::removeSharedFolder(db, zone);
    });
}

std::optional<QString> Applier::stoppedMount(const QString &zone, DatabaseConnection &db)
{
    if (zone.isEmpty() || LocalStoreRecord::fetchOne<SharedFolder>(db, {zone})) return std::nullopt;
    const QHash<QString, QString> stopped = SyncEngine::stoppedShares(db);
    const auto found = stopped.constFind(zone);
    if (found == stopped.cend()) return std::nullopt;
    return *found;
}

bool Applier::applyStoppedNote(const SyncRecord &record, const QUuid &id, const QString &mount,
                               DatabaseConnection &db) const
{
    const auto local = homePath(record, mount);
    if (!local) return false;
    writeHeldNotes(db);
    auto row = LocalStore::note(db, id);
    if (row && row->zone == record.zone) {
        // Not gone home yet: the version applies as while shared, and the
        // send round takes the note home, deleting that version there.
        SyncRecord translated = record;
        translated.setField(u"relPath"_s, SyncValue::string(*local));
        return applyNote(translated, id, record.text(u"relPath"_s), db);
    }
    // The version whose deletion waits already went into the note.
    if (const auto deletion = LocalStore::fetchPendingDelete(db, record.name, record.zone);
        deletion && pendingTag(*deletion) == record.changeTag)
        return false;

    if (row) return takeLateVersion(record, *row, db);
    if (const auto body = record.text(u"body"_s)) {
        // A note a member made, or one deleted here that a member still
        // edited: it comes home, at the record's place in the folder.
        const QDateTime time = now();
        StoredNote home;
        home.id = id;
        home.body = *body;
        home.createdAt = record.date(u"createdAt"_s).value_or(time);
        home.modifiedAt = record.date(u"modifiedAt"_s).value_or(time);
        home.contentHash = sha256Hex(*body);
        home.isLocked = LockedText::isLockedText(*body);
        copyRecordFields(record, home);
        home.relPath = freeNotePath(db, *local);
        std::tie(home.title, home.preview) = Note::makeSynced(home.body, home.relPath);
        if (const auto title = record.text(u"title"_s); title && !title->isEmpty()) home.title = *title;
        // A deletion of it waiting in the own zone: the save goes over that record instead.
        const QString ownName = SyncRecordName::note(id);
        if (const auto deletion = LocalStore::fetchPendingDelete(db, ownName, QString())) {
            home.systemFields = deletion->systemFields;
            LocalStore::removePendingDelete(db, ownName, QString());
        }
        home.needsUpload = true;
        LocalStoreRecord::insert(db, home);
    }
    // The zone's record goes, at the version taken here.
    LocalStore::savePendingDelete(db, {record.name, metadataColumn(record), record.zone});
    return false;
}

bool Applier::takeLateVersion(const SyncRecord &record, StoredNote row, DatabaseConnection &db) const
{
    bool copied = false;
    const bool otherBase = OtherZoneBases::marked(db, record.name, record.zone);
    // A text this device held before (its own save, whose reply was lost) is
    // an ancestor of the row's text: merged against a later base, it would
    // take back every edit made since.
    const auto heldHere = [&](const QString &text) {
        const QList<NoteVersion> versions = LocalStore::versions(db, row.id);
        return std::any_of(versions.cbegin(), versions.cend(), [&](const NoteVersion &v) { return v.body == text; });
    };
    if (const auto body = record.text(u"body"_s); body && row.body != *body && !heldHere(*body)) {
        // While the zone's deletion of the note waits, the base is the text
        // the zone held when the note left it: a merge keeps both edits.
        // Once that deletion went, the base is the note's text where it
        // lives now, which a version sent to the zone later never saw (it
        // would merge as if the note's later edits had been undone): no merge.
        // Nor while a marked deletion waits (OtherZoneBases.h): the row
        // took another zone's text as its base, or the deletion was sent
        // without an answer and may have gone through, so the version may
        // be a record made anew from an older text.
        const bool baseFromZone =
            !otherBase && LocalStore::fetchPendingDelete(db, record.name, record.zone).has_value();
        const auto merged = baseFromZone ? TextMerge::merge(row.baseBody.value_or(QString()), row.body, *body)
                                         : TextMerge::Result();
        if (merged) {
            if (row.setBodyKeepingVersion(db, *merged, now())) moves->purgeAfterCommit();
            row.needsUpload = true;
            LocalStoreRecord::update(db, row);
        } else {
            StoredNote late = row;
            late.body = *body;
            keepConflictCopy(db, late);
            copied = true;
        }
    }
    // The zone's record goes, at the version taken here.
    const PendingDelete deletion{record.name, metadataColumn(record), record.zone};
    LocalStore::savePendingDelete(db, deletion);
    if (otherBase) OtherZoneBases::mark(db, deletion);
    return copied;
}

void Applier::applyStoppedAttachment(const SyncRecord &record, const QString &mount, DatabaseConnection &db) const
{
    const auto local = homePath(record, mount);
    if (!local) return;
    auto row = LocalStoreRecord::fetchOne<StoredAttachment>(db, {*local});
    if (row && row->zone == record.zone) {
        SyncRecord translated = record;
        translated.setField(u"relPath"_s, SyncValue::string(*local));
        return applyAttachment(translated, db);
    }
    const QString hash = record.text(u"hash"_s).value_or(QString());
    // A local file not sent yet wins, as everywhere.
    if (attachmentRoot && !(row && (row->hash == hash || row->needsUpload))) {
        const QString file = attachmentFile(*local);
        const auto onDisk = FileIO::readRegularFile(file, qint64(1) << 30);
        const auto bytes = record.bytes(u"file"_s);
        if (!(onDisk && sha256Hex(*onDisk) == hash) && bytes) moves->write(file, *bytes);
        if (bytes || (onDisk && sha256Hex(*onDisk) == hash))
            LocalStoreRecord::save(db, StoredAttachment{*local, hash, row ? row->systemFields : std::nullopt, true,
                                                        QString()});
    }
    LocalStore::savePendingDelete(db, {record.name, metadataColumn(record), record.zone});
}

} // namespace wenk

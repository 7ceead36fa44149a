// The wire form of the five record types, built from pending rows.
#include "Sync/SyncEngine.h"

#include "Platform/ContentHash.h"
#include "Platform/FileIO.h"
#include "Sync/SyncLog.h"

#include <algorithm>

namespace wenk {

using namespace Qt::StringLiterals;
using LocalStoreValue::uuidText;

namespace {

// The largest attachment file read into a record.
constexpr qint64 maxAttachmentBytes = qint64(1) << 30;

// Items carry only a key, so the row is read again here. An item whose row has since gone, or has
// been written back clean, gives nothing and the caller passes over it.
template <typename R>
std::optional<R> pendingRow(DatabaseConnection &db, const DatabaseArguments &key)
{
    auto row = LocalStoreRecord::fetchOne<R>(db, key);
    if (!row || !row->needsUpload) return std::nullopt;
    return row;
}

// A column that is null or cannot be decoded falls back to default metadata instead of holding the
// record back. That is how rows cleared by writeReset or by an UnknownItem failure go up again.
SyncRecord outgoing(const QString &name, const QString &type, QMap<QString, SyncValue> fields,
                    const std::optional<QByteArray> &column, const QString &zone)
{
    const SyncRecordMetadata metadata = SyncRecordMetadata::decode(column).value_or(SyncRecordMetadata{});
    return SyncRecord(name, type, std::move(fields), metadata.changeTag, metadata.systemFields, zone);
}

QString refusalText(FileIO::Refusal why)
{
    switch (why) {
    case FileIO::Refusal::missing: return u"missing"_s;
    case FileIO::Refusal::notRegular: return u"not a regular file"_s;
    case FileIO::Refusal::tooLarge: return u"too large"_s;
    // Leaves the switch for the return below it, which also answers any value without a case of
    // its own.
    case FileIO::Refusal::unreadable: break;
    }
    return u"unreadable"_s;
}

} // namespace

// Turns a library path into the path within the zone, since each member may mount the same folder
// elsewhere. With mount "Team/Plans", "Team/Plans/a.md" becomes "a.md". A path in the default
// zone, in a zone without a folder row or outside the mount is returned unchanged.
QString SyncEngine::wireRelPath(const QString &relPath, const QString &zone, const QList<SharedFolder> &folders)
{
    if (zone.isEmpty()) return relPath;
    const auto folder = std::find_if(folders.cbegin(), folders.cend(),
                                     [&](const SharedFolder &f) { return f.zone == zone; });
    if (folder == folders.cend()) return relPath;
    // The slash is part of the test so that mount "Work" does not match "Workshop/a.md".
    if (!relPath.startsWith(folder->mount + u'/')) return relPath;
    // The prefix test above guarantees at least mount size + 1 characters, so the slice stays in
    // range.
    return relPath.sliced(folder->mount.size() + 1);
}

// The reverse of wireRelPath, except that a zone without a folder row gives nothing instead of the
// bare path. writeBackSaved then leaves an attachment's row as it is.
std::optional<QString> SyncEngine::localRelPath(const QString &path, const QString &zone, DatabaseConnection &db)
{
    if (zone.isEmpty()) return path;
    const auto folder = LocalStoreRecord::fetchOne<SharedFolder>(db, {zone});
    if (!folder) return std::nullopt;
    return folder->mount + u'/' + path;
}

// Builds the batch from the rows as they are now, in the order of the items, with saves and
// deletions in separate lists. An item that cannot go out is skipped without stopping the others,
// so the lists may be shorter than `items`, or empty.
std::pair<QList<SyncRecord>, QList<SyncDelete>>
SyncEngine::buildRecords(const QList<Item> &items, DatabaseConnection &db, const std::optional<QString> &attachmentRoot,
                         const std::function<void(const QString &)> &refused)
{
    // Read once for the whole batch, as each note and attachment needs the mounts for its wire
    // path.
    const QList<SharedFolder> folders = LocalStoreRecord::fetchAll<SharedFolder>(db);
    QList<SyncRecord> records;
    QList<SyncDelete> deletes;
    for (const Item &item : items) {
        if (const auto *note = std::get_if<NoteItem>(&item)) {
            const auto row = pendingRow<StoredNote>(db, {uuidText(note->id)});
            if (!row) continue;
            records.append(outgoing(SyncRecordName::note(row->id), u"Note"_s,
                                    {{u"relPath"_s, SyncValue::string(wireRelPath(row->relPath, row->zone, folders))},
                                     {u"title"_s, SyncValue::string(row->title)},
                                     {u"body"_s, SyncValue::string(row->body)},
                                     {u"createdAt"_s, SyncValue::date(row->createdAt)},
                                     {u"modifiedAt"_s, SyncValue::date(row->modifiedAt)},
                                     {u"contentHash"_s, SyncValue::string(row->contentHash)},
                                     {u"isTrashed"_s, SyncValue::boolean(row->isTrashed)},
                                     {u"isLocked"_s, SyncValue::boolean(row->isLocked)}},
                                    row->systemFields, row->zone));
        } else if (const auto *meta = std::get_if<MetaItem>(&item)) {
            // The row is looked up by the item's id, while the record is named after the row's
            // noteID.
            const auto row = pendingRow<NoteMeta>(db, {uuidText(meta->id)});
            if (!row) continue;
            // A note's flags are the user's own, wherever the note lies.
            records.append(outgoing(SyncRecordName::noteMeta(row->noteID), u"NoteMeta"_s,
                                    {{u"noteID"_s, SyncValue::string(uuidText(row->noteID))},
                                     {u"pinned"_s, SyncValue::boolean(row->pinned)},
                                     {u"favorite"_s, SyncValue::boolean(row->favorite)},
                                     {u"pinnedModifiedAt"_s, SyncValue::date(row->pinnedModifiedAt)},
                                     {u"favoriteModifiedAt"_s, SyncValue::date(row->favoriteModifiedAt)}},
                                    row->systemFields, QString()));
        } else if (const auto *setting = std::get_if<SettingItem>(&item)) {
            const auto row = pendingRow<StoredSetting>(db, {setting->key});
            if (!row) continue;
            records.append(outgoing(SyncRecordName::setting(row->key), u"Setting"_s,
                                    {{u"key"_s, SyncValue::string(row->key)},
                                     {u"value"_s, SyncValue::string(row->value)},
                                     {u"modifiedAt"_s, SyncValue::date(row->modifiedAt)}},
                                    row->systemFields, QString()));
        } else if (const auto *attachment = std::get_if<AttachmentItem>(&item)) {
            const auto row = pendingRow<StoredAttachment>(db, {attachment->relPath});
            // Without an attachment root the row is skipped silently and stays pending; `refused`
            // hears only of files that could not be read.
            if (!row || !attachmentRoot) continue;
            const QString file = *attachmentRoot + u'/' + row->relPath;
            FileIO::Refusal why{};
            // The whole file is held in memory until the record is sent, hence the limit of 1 <<
            // 30 = 1,073,741,824 bytes.
            const auto bytes = FileIO::readRegularFile(file, maxAttachmentBytes, &why);
            if (!bytes) {
                // The row stays pending; the log says why it does not go out.
                const QString line = u"attachment not sent, "_s + refusalText(why) + u": "_s + file;
                // An empty std::function throws when called, so the log takes the line instead.
                if (refused) refused(line);
                else syncLog(line);
                continue;
            }
            // The record's name and its relPath field both use this path. handleSendFailure finds
            // the row of an unknown attachment by building the same name again, so the two must
            // change together.
            const QString wire = wireRelPath(row->relPath, row->zone, folders);
            // The hash is taken from the bytes just read, not from the row. writeBackSaved
            // compares it with the row's hash, so a file that no longer matches its row stays
            // pending after the save.
            records.append(outgoing(SyncRecordName::attachment(wire), u"Attachment"_s,
                                    {{u"relPath"_s, SyncValue::string(wire)},
                                     {u"hash"_s, SyncValue::string(sha256Hex(*bytes))},
                                     {u"file"_s, SyncValue::data(*bytes)}},
                                    row->systemFields, row->zone));
        } else if (const auto *deletion = std::get_if<DeleteItem>(&item)) {
            // A waiting deletion has no needsUpload flag: the row's existence is what makes it
            // pending, and name and zone together identify it.
            const auto row = LocalStore::fetchPendingDelete(db, deletion->recordName, deletion->zone);
            if (!row) continue;
            const SyncRecordMetadata metadata = SyncRecordMetadata::decode(row->systemFields).value_or(SyncRecordMetadata{});
            deletes.append(SyncDelete{row->recordName, metadata.changeTag, metadata.systemFields, row->zone});
        } else if (const auto *folder = std::get_if<FolderItem>(&item)) {
            // The shared zone travels as a field, while the record itself goes to the user's
            // default zone, as the empty last argument says.
            const auto row = pendingRow<SharedFolder>(db, {folder->zone});
            if (!row) continue;
            records.append(outgoing(SyncRecordName::sharedFolder(row->zone), u"SharedFolder"_s,
                                    {{u"zone"_s, SyncValue::string(row->zone)},
                                     {u"mount"_s, SyncValue::string(row->mount)},
                                     {u"title"_s, SyncValue::string(row->title)},
                                     {u"isOwner"_s, SyncValue::boolean(row->isOwner)},
                                     {u"modifiedAt"_s, SyncValue::date(row->modifiedAt)}},
                                    row->systemFields, QString()));
        }
    }
    return {records, deletes};
}

// Makes the next sync start over: fetching begins without a token, and every row goes up without
// its old metadata. The rows' contents are kept.
void SyncEngine::writeReset(const LocalStore &store)
{
    store.write([](DatabaseConnection &db) {
        forgetFetchToken(db);
        forgetFetchedZones(db);
        // A table name cannot be bound as an SQL parameter, so it is joined into the text; the
        // names come only from this fixed list.
        for (const QString &table : {u"note"_s, u"noteMeta"_s, u"setting"_s, u"attachment"_s, u"sharedFolder"_s})
            db.execute(u"UPDATE "_s + table + u" SET systemFields = NULL, needsUpload = 1"_s);
        // Deletions not yet sent are dropped, so a record the server still holds can come back
        // with the next fetch.
        db.execute(u"DELETE FROM pendingDelete"_s);
    });
}

// The alternative's index goes into the seed first, so a setting and an attachment with the same
// text as key hash differently.
size_t qHash(const SyncEngine::Item &item, size_t seed)
{
    seed = qHashMulti(seed, item.index());
    if (const auto *i = std::get_if<SyncEngine::NoteItem>(&item)) return qHash(i->id, seed);
    if (const auto *i = std::get_if<SyncEngine::MetaItem>(&item)) return qHash(i->id, seed);
    if (const auto *i = std::get_if<SyncEngine::SettingItem>(&item)) return qHash(i->key, seed);
    if (const auto *i = std::get_if<SyncEngine::AttachmentItem>(&item)) return qHash(i->relPath, seed);
    // The same record name can await deletion in two zones, as when a note moves, so the zone is
    // hashed too.
    if (const auto *i = std::get_if<SyncEngine::DeleteItem>(&item)) return qHashMulti(seed, i->recordName, i->zone);
    // std::get throws for any other alternative, so a new item type needs its own branch above.
    return qHash(std::get<SyncEngine::FolderItem>(item).zone, seed);
}

} // namespace wenk

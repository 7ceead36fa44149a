#pragma once

#include "Database/LocalStore.h"
#include "Sync/SyncRecord.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <utility>
#include <variant>

namespace wenk {

// Keeps the synced library's database and a server in step through a
// SyncTransport. What is here: the pending items of a send round, the one
// place where the five record types get their wire form, the paths of shared
// folders on the wire, and the reset of the sync state.
class SyncEngine {
public:
    // One pending row of the local database.
    struct NoteItem { QUuid id; bool operator==(const NoteItem &) const = default; };
    struct MetaItem { QUuid id; bool operator==(const MetaItem &) const = default; };
    struct SettingItem { QString key; bool operator==(const SettingItem &) const = default; };
    struct AttachmentItem { QString relPath; bool operator==(const AttachmentItem &) const = default; };
    struct DeleteItem {
        QString recordName;
        QString zone;
        bool operator==(const DeleteItem &) const = default;
    };
    struct FolderItem { QString zone; bool operator==(const FolderItem &) const = default; };
    using Item = std::variant<NoteItem, MetaItem, SettingItem, AttachmentItem, DeleteItem, FolderItem>;

    // The records and deletions of a slice of items, each list in the order
    // of the items. Rows that are gone or clean give nothing, so do
    // attachments without a folder or whose file cannot be read (logged);
    // metadata that does not decode goes out as none. Runs in one read;
    // throws the database's errors.
    static std::pair<QList<SyncRecord>, QList<SyncDelete>>
    buildRecords(const QList<Item> &items, DatabaseConnection &db, const std::optional<QString> &attachmentRoot);

    // The path a record carries for a row's path: relative to the mount of
    // the zone's folder when it lies under it, else unchanged (the own zone
    // always).
    static QString wireRelPath(const QString &relPath, const QString &zone, const QList<SharedFolder> &folders);
    // The library path of a record's path: under the zone's mount; nothing
    // for a shared zone without a folder row.
    static std::optional<QString> localRelPath(const QString &path, const QString &zone, DatabaseConnection &db);

    // Forgets the server in one write: no saved fetch token, every row to
    // upload again as new to the server, no deletion left to send. A failed
    // statement changes nothing and is thrown.
    static void writeReset(const LocalStore &store);
};

size_t qHash(const SyncEngine::Item &item, size_t seed = 0);

} // namespace wenk

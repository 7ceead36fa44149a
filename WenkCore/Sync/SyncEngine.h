#pragma once

#include "Database/LocalStore.h"
#include "Sync/Applier.h"
#include "Sync/SyncRecord.h"
#include "Sync/SyncTransport.h"

#include <QException>
#include <QHash>
#include <QFuture>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace wenk {

// Where the sync engine stands, as its status publishes it.
struct SyncStatus {
    enum class Phase { failed, idle, fetching, sending };
    Phase phase = Phase::idle;
    // The error's text while `failed`.
    QString failure;
    // Rows waiting to be sent, as last counted or estimated.
    qint64 pending = 0;
    // Of the current or last pass: records saved plus deletions done,
    // changed plus deleted records fetched, conflict copies made.
    qint64 sent = 0;
    qint64 received = 0;
    qint64 conflicts = 0;
    // The end of the last pass that finished without error.
    std::optional<QDateTime> lastSuccess;
    bool operator==(const SyncStatus &) const = default;
};

// A failed pass, as the future of SyncEngine::sync carries it.
class SyncPassFailure : public QException {
public:
    SyncPassFailure(QString description, std::optional<SyncError> error)
        : m_description(std::move(description)), m_error(std::move(error)) {}
    void raise() const override { throw *this; }
    SyncPassFailure *clone() const override { return new SyncPassFailure(*this); }
    const QString &description() const { return m_description; }
    // The transport's or a record's error, when that ended the pass.
    const std::optional<SyncError> &error() const { return m_error; }

private:
    QString m_description;
    std::optional<SyncError> m_error;
};

// Keeps the synced library's database and a server in step through a
// SyncTransport, in passes: fetches the server's changes page by page, each
// page one write with its token, then sends the pending rows in rounds of
// slices, each answer one write. Passes run one at a time, in the order they
// were asked for, on the engine's own thread.
class SyncEngine : public QObject {
    Q_OBJECT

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

    // `batchSize` is capped by the transport's and at least 1;
    // `attachmentRoot` is the folder attachment files lie under (none: no
    // attachment file is read, written or moved).
    SyncEngine(std::shared_ptr<LocalStore> store, std::shared_ptr<SyncTransport> transport, QString deviceName,
               int batchSize, std::optional<QString> attachmentRoot);
    // Waits for the passes asked for.
    ~SyncEngine() override;

    // The clock of copies, versions and `lastSuccess` (tests pin it). Set
    // before the first pass.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    // The ids of the notes a pass makes (random by default; tests that
    // replay a history pin them). Set before the first pass.
    void setIdSource(std::function<QUuid()> ids) { m_ids = std::move(ids); }
    // Readable from any thread.
    SyncStatus status() const;
    int batchSize() const { return m_batchSize; }

    // Queues one pass behind every pass asked for before; the future ends
    // with it, failing with SyncPassFailure. A failed pass does not stop the
    // next.
    QFuture<void> sync();
    // One pass on the calling thread: fetch, then up to six send rounds,
    // then `idle` with a fresh count, or `failed` with the error's text
    // (rethrown). What the pass did before a failure stays.
    void runPass();
    // Forgets the server (writeReset), from any thread, without waiting for
    // a pass.
    void resetState() const { writeReset(*m_store); }
    // A new applier with this engine's device, folder and clock.
    Applier makeApplier() const;

    // Fetches every page after the saved token, each applied in one write
    // that also saves its token; a failure keeps the pages before it. A
    // server that says more is coming without moving its token ends the
    // loop with an error. A page that asks for a refetch (Applier::refetch)
    // starts it over from no token.
    void fetchAll();
    // One page in the caller's write: removed zones, SharedFolder, then Share,
    // then the other records, deletions, and the token (none when the page
    // asks for a refetch). Gives the conflict copies made.
    static int applyFetchedPage(const SyncFetchResult &page, const Applier &applier, DatabaseConnection &db);

    // One round of sends: the pending items in slices of the batch size (20
    // when an attachment is among them), each answer applied in one write.
    // True when rows are still pending after it and something was sent. An
    // account or network failure of single records ends the round once the
    // rest of their answer is applied.
    bool sendRound();
    // The housekeeping write at the start of a round, in this order:
    // attachment rows whose file the system says is gone are removed (their
    // server records queued for deletion), unless ten or more rows are all
    // gone (the wrong folder, more likely); then the zones.
    static void pruneVanishedAttachments(const std::optional<QString> &attachmentRoot, DatabaseConnection &db);
    // Shared folders the user owns twice become one; a folder whose notes
    // all moved under another folder follows them (its attachments only
    // with their files, never onto a taken path); every note and attachment
    // whose path belongs to another zone moves there, its record deleted
    // in the old one.
    static void reconcileZones(const Applier &applier, DatabaseConnection &db);
    // Of two folders the user owns twice, the zone whose key sorts first
    // stays; the other merges into it once its share was released here
    // (its share ended on the server, its members invited to the zone that
    // stays) and a fetch followed.
    static void mergeSharedFolders(const Applier &applier, DatabaseConnection &db);
    // The zones this device released, merged away or about to be: records
    // of theirs that still come make no folder again.
    static QSet<QString> releasedShares(DatabaseConnection &db);
    static void markShareReleased(DatabaseConnection &db, const QString &zone);
    // Zones released or stopped here whose share a fetch showed live after
    // that (made again meanwhile): no device holds their folder, so the
    // share ends at the next release, and leaves the list once it did.
    static QSet<QString> sharesToEnd(DatabaseConnection &db);
    static void markShareToEnd(DatabaseConnection &db, const QString &zone, bool toEnd);
    // Folders the user stopped sharing, zone to former mount: their zones'
    // late records go to the notes at home and make no folder again.
    static QHash<QString, QString> stoppedShares(DatabaseConnection &db);
    static void markShareStopped(DatabaseConnection &db, const SharedFolder &folder);
    // Stopping sharing here, in one write of `store`: the folder's row goes
    // (its record's deletion queued) and, for the user's own folder, its
    // attachments leave the zone and the stop is remembered.
    static void stopSharedFolder(const LocalStore &store, const QString &zone);
    // The folders owned twice whose zone still waits to be released, each
    // with the folder that stays: (keep, drop).
    static QList<std::pair<SharedFolder, SharedFolder>> sharesToRelease(DatabaseConnection &db);
    // Releases each such zone through the transport and marks it, and ends
    // the shares left to end; true when one was released now. A failure is
    // logged and tried again next pass.
    bool releaseMergedShares();
    // The mount follow alone. Also run before each fetched page: a record
    // placed at the old mount of a folder the user moved would hold the
    // folder there, and the moved notes would leave the shared folder.
    static void followMounts(const Applier &applier, DatabaseConnection &db);
    // The saved change token goes: the next fetch starts over.
    static void forgetFetchToken(DatabaseConnection &db);
    // Keeps account of the zones shared with the user that the page brought
    // (its records' zones, less the removed ones), and of those of a listing
    // from the beginning (SyncFetchResult::sharedZonesFromStart).
    static void noteFetchedZones(const SyncFetchResult &page, DatabaseConnection &db);
    // Whether this device's fetch brought records of `zone` (so the server
    // tells it when the user loses the zone), or the listing under way did.
    static bool fetchKnowsZone(DatabaseConnection &db, const QString &zone);
    // At the end of a fetch that listed the shared zones from the beginning:
    // every folder shared with the user whose zone it did not bring is
    // detached (such a fetch reports no zone lost before it).
    static void endZoneListing(const Applier &applier, DatabaseConnection &db);
    static void forgetFetchedZones(DatabaseConnection &db);

    // Deletions first, then shared folders, notes (oldest change first),
    // flags, settings, attachments. Ids that are no UUID are left out.
    // A row that cannot become an item (an id that is no UUID) is told to
    // `refused`, when given, with the reason.
    static QList<Item> pendingItems(DatabaseConnection &db,
                                    const std::function<void(const QString &)> &refused = {});

    // The answer to one send, applied in the caller's write: saved records
    // written back, confirmed deletions forgotten, failures handled.
    struct SendOutcome {
        int conflicts = 0;
        // A failure of single records that ends the round (network,
        // quota, account, zone), applied all the same.
        std::optional<SyncError> stop;
    };
    static SendOutcome applySendResult(const SyncSendResult &result, const QList<SyncRecord> &sent,
                                       const Applier &applier, DatabaseConnection &db);
    static void writeBackSaved(const SyncRecord &saved, const SyncRecord *sent, DatabaseConnection &db);
    // Gives the conflicts it made (copies that keep a local text).
    static int handleSendFailure(const SyncRef &ref, const SyncError &error, const Applier &applier,
                                 DatabaseConnection &db);

    // Settles a zone that went away (Applier::detachZone) in one write of
    // `store`, its files trashed once the write committed: what leaving a
    // folder shared with the user runs.
    static void detachZone(const LocalStore &store, const QString &zone, const std::optional<QString> &attachmentRoot);


    // The records and deletions of a slice of items, each list in the order
    // of the items. Rows that are gone or clean give nothing, so do
    // attachments without a folder or whose file cannot be read (logged, or
    // told to `refused` when given);
    // metadata that does not decode goes out as none. Runs in one read;
    // throws the database's errors.
    static std::pair<QList<SyncRecord>, QList<SyncDelete>>
    buildRecords(const QList<Item> &items, DatabaseConnection &db, const std::optional<QString> &attachmentRoot,
                 const std::function<void(const QString &)> &refused = {});

    // The path a record carries for a row's path: relative to the mount of
    // the zone's folder when it lies under it, else unchanged (the own zone
    // always).
    static QString wireRelPath(const QString &relPath, const QString &zone, const QList<SharedFolder> &folders);
    // The library path of a record's path: under the zone's mount; nothing
    // for a shared zone without a folder row.
    static std::optional<QString> localRelPath(const QString &path, const QString &zone, DatabaseConnection &db);

    // Forgets the server in one write: no saved fetch token nor the zones
    // it brought, every row to upload again as new to the server, no
    // deletion left to send. A failed
    // statement changes nothing and is thrown.
    static void writeReset(const LocalStore &store);

Q_SIGNALS:
    // Every change of the status, from the engine's thread: receivers
    // queue it to theirs.
    void statusChanged(const wenk::SyncStatus &status);

private:
    void update(const std::function<void(SyncStatus &)> &change);
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }

    std::shared_ptr<LocalStore> m_store;
    std::shared_ptr<SyncTransport> m_transport;
    QString m_deviceName;
    int m_batchSize;
    std::optional<QString> m_attachmentRoot;
    std::function<QDateTime()> m_clock;
    std::function<QUuid()> m_ids;
    // What could not be sent, logged once a pass.
    QSet<QString> m_refused;
    mutable QMutex m_statusLock;
    SyncStatus m_status;
    // One thread: the passes' serial executor.
    QThreadPool m_pool;
};

size_t qHash(const SyncEngine::Item &item, size_t seed = 0);

} // namespace wenk

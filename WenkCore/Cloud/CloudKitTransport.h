#pragma once

#include "Cloud/CkContainer.h"
#include "Cloud/CkRecord.h"
#include "Cloud/CkSyncEngine.h"
#include "Sync/SyncRecord.h"
#include "Sync/SyncTransport.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <array>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

namespace wenk {

class LocalStore;

// What the transport tells the sync controller, from any thread.
enum class CloudKitTransportEvent {
    remoteChangesAvailable, // changes arrived while no fetch ran
    accountSignedIn,
    accountSignedOut,
    accountSwitched,
    zoneDeleted,            // the own zone went, or for a reason not known
    zoneEncryptedDataReset,
    zonePurged,             // the user deleted the sync data on the server
    quotaExceeded,          // a save found the server storage full
};

// How a CloudKitTransport is set up beyond its store and service.
struct CloudKitTransportOptions {
    // Where asset files are written for a send and fetched assets land;
    // empty: CloudKitTransport::assetFolderPath().
    QString assetFolder;
    // The engines also fetch when the server has news and send soon after
    // changes are queued. Tests of single steps turn it off.
    bool automaticallySync = true;
    int pageSize = 250;
    int longPollMs = 25000;
    // While the engines still fetch, a fetch hands out what came once this
    // many records and deletions are there, so that they are applied while
    // the rest arrives.
    int handOutAfter = 1000;
};

// The sync transport over the record service: two sync engines, one over
// the user's own zones (the private database) and one over the zones other
// users share with the user (the shared database). The engines report
// fetched changes and send outcomes as events; the transport gathers them
// into tables under one lock and hands them out as fetch and send results.
// The engines' states are kept as JSON in syncState "serverChangeToken",
// written by the sync engine with the changes they belong to.
class CloudKitTransport : public SyncTransport, private CkSyncEngine::Delegate {
public:
    // The engines' states, as saved: a JSON object with "privateState" and
    // "sharedState", each only when present ("{}" when neither).
    struct States {
        std::optional<CkSyncEngine::StateSerialization> privateState;
        std::optional<CkSyncEngine::StateSerialization> sharedState;

        QByteArray json() const;
        // Saved bytes: the object above with at least one state, else a
        // bare state (the older form) as the private one; else nothing.
        static std::optional<States> decode(const std::optional<QByteArray> &bytes);
        bool operator==(const States &) const = default;
    };

    enum class Database { Private, Shared };

    // One item of a send.
    using Work = std::variant<SyncRecord, SyncDelete>;

    using Options = CloudKitTransportOptions;

    static constexpr int maxBatch = 250;
    static constexpr qint64 bodyInlineLimit = 819200;
    static const QString tombstoneKey;      // "isDeleted"
    static const QSet<QString> boolKeys;    // read back as flags
    static const QSet<QString> encryptedKeys; // "title", "body"
    static const QString stateKey;          // "serverChangeToken"
    static const QString zoneReadyKey;      // "ckZoneReady"

    // The user's cache folder's "Wenk Halvira/Sync Assets", beside the
    // image cache.
    static QString assetFolderPath();

    // Makes no service call; removes asset files over an hour old.
    CloudKitTransport(std::shared_ptr<LocalStore> store, std::shared_ptr<CkService> service,
                      QString containerIdentifier = CkContainer::defaultIdentifier, Options options = {});
    ~CloudKitTransport() override;
    CloudKitTransport(const CloudKitTransport &) = delete;
    CloudKitTransport &operator=(const CloudKitTransport &) = delete;

    int maxBatchSize() const override { return maxBatch; }
    SyncFetchResult fetch(const std::optional<QByteArray> &token) override;
    SyncSendResult send(const QList<SyncRecord> &records, const QList<SyncDelete> &deletes) override;

    std::shared_ptr<CkContainer> container();
    // The engine of the database, made on first use from the saved state.
    std::shared_ptr<CkSyncEngine> engine(Database database);
    // The own zone "WenkZone", once per library; the user's own
    // shared-folder zones among the keys, once per transport. Throw SyncFailure.
    void ensureDefaultZone();
    void ensureSharedFolderZones(const QSet<QString> &keys);
    // Drops the engines and what they reported; the zones are made again.
    void resetEngineState();
    // Drops the engines.
    void stop();
    CkContainer::Account accountStatus();

    void setOnEvent(std::function<void(CloudKitTransportEvent)> handler);

    // Folder shares. Each throws the service's CkError.
    CkShare createShare(const QString &zoneKey, const QString &title);
    std::optional<CkShare> existingShare(const QString &zoneKey);
    void deleteShare(const QString &zoneKey);
    // The zone key and title of the accepted share.
    std::pair<QString, QString> acceptShare(const CkShareMetadata &metadata);
    // An invitation address for another user of the sync server.
    QString invite(const QString &zoneKey, const QString &userName, bool readWrite);
    // The owner's changes to a participant of the zone's share.
    void removeParticipant(const QString &zoneKey, const QString &userName);
    void setParticipantPermission(const QString &zoneKey, const QString &userName, bool readWrite);
    void releaseShare(const QString &droppedZone, const QString &keptZone, const QString &keptTitle) override;
    void endShare(const QString &zone) override;

    // Inspection.
    int effectiveBatchSize() const;
    bool zoneReady() const;
    std::optional<States> latestState() const;
    const QString &assetFolder() const { return m_assets->path(); }

    // The record mapping. makeCKRecord writes the asset file of a long body
    // (a ".txt" file) or of an attachment's bytes into `assets` and gives its
    // path; it throws SyncFailure (`other`) when that file cannot be
    // written, so no record goes out without its bytes.
    static CkRecord makeCKRecord(const SyncRecord &record, const CkRecordZoneID &zoneID, const CkAssetFolder &assets,
                                 std::optional<QString> *assetFile);
    static std::optional<CkRecord> makeTombstone(const SyncDelete &deletion, const CkRecordZoneID &zoneID);
    // Throws SyncFailure (`other`) when an asset the record names cannot be
    // read: a note never arrives without its body.
    static SyncRecord makeSyncRecord(const CkRecord &record);
    static SyncRecord makeShareRecord(const CkShare &share);
    static std::optional<SyncValue> syncValue(const CkValue &value, const QString &name);
    static std::optional<QString> participantName(const CkShareParticipant &participant);
    // A record whose "isDeleted" reads as true.
    static bool isTombstone(const SyncRecord &record);
    // Removes asset files older than an hour (or of no known age) from the
    // folder: regular files named by a UUID, with ".txt" or nothing after it.
    static void removeOldAssetFiles(const QString &folder);

    // The own zone of the signed-in user: "WenkZone", owned by "__defaultOwner__".
    static const CkRecordZoneID &defaultZoneID();

    // A SyncFailure's error unchanged; a CkError by its code (network codes
    // become networkUnavailable, 9, 10 and 36 notAuthenticated, 11
    // unknownItem, 25 quotaExceeded, 26 and 28 zoneNotFound, any other
    // `other` with "Sync server error N: " and its description); anything
    // else `other` with its description. Never permissionFailure or
    // serverRecordChanged: those come from single records of a send.
    static SyncError syncError(const std::exception &error);

    // "" for the own zone; otherwise the zone name, "|" and the owner name.
    static QString zoneKey(const CkRecordZoneID &zoneID);
    // The default zone for "" or a key without "|"; otherwise split at the
    // last "|" into zone name and owner.
    static CkRecordZoneID zoneID(const QString &key);
    static QList<CkRecordZoneID> zoneIDs(const QList<QString> &keys);
    // A zone of the user's own database other than the default zone: the
    // zone of a folder this user shares.
    static bool isOwnSharedZone(const QString &key);
    static QSet<QString> ownedShareZoneKeys(const QSet<QString> &keys);

private:
    using IdSet = QSet<CkRecordID>;
    struct BatchResult {
        QHash<CkRecordID, CkRecord> saved;
        IdSet deleted;
        QHash<CkRecordID, CkError> failed;
    };
    struct WorkResult {
        QList<SyncRecord> saved;
        QList<SyncRef> deleted;
        QHash<SyncRef, SyncError> failed;
        bool empty() const { return saved.isEmpty() && deleted.isEmpty() && failed.isEmpty(); }
    };
    struct BatchOutcome : WorkResult {
        QList<Work> retry;
        bool zoneMissing = false;
    };

    void handleEvent(const CkSyncEngine::Event &event, CkSyncEngine &engine) override;
    std::optional<CkSyncEngine::RecordZoneChangeBatch> nextRecordZoneChangeBatch(
        const CkSyncEngine::SendContext &context, CkSyncEngine &engine) override;

    std::shared_ptr<CkSyncEngine> makeEngineLocked(Database database);
    void tell(CloudKitTransportEvent event);
    void saveZoneReady(bool ready);
    void fetchedRecordChanges(const CkSyncEngine::Event &event);
    void fetchedZoneDeletions(const CkSyncEngine::Event &event, bool privateEngine);
    // The engines' fetch on a thread of its own; the fetch calls hand out
    // what it gathered. Made and read under m_lock.
    struct FetchRun {
        std::thread thread;
        bool startOver = false;
        bool retried = false; // one engine alone, whose fetch had failed
        bool done = false;
        std::optional<SyncError> kept;
        std::optional<Database> failed;
    };
    // Starts the engines' fetch; from the beginning when `startOver`.
    void startFetchRunLocked(bool startOver);
    void runFetch(FetchRun &run, const std::array<std::shared_ptr<CkSyncEngine>, 2> &engines,
                  std::optional<Database> only);
    // Whether the run, still under way, gathered enough to hand out.
    bool canHandOutLocked(const FetchRun &run, const std::optional<QByteArray> &token) const;
    // Joins an ended run, outside the lock, and forgets it.
    void endFetchRun(std::unique_lock<std::mutex> &guard, std::shared_ptr<FetchRun> run);

    WorkResult sendWork(const QList<Work> &items, Database database);
    BatchOutcome sendWorkBatch(const QList<Work> &batch, CkSyncEngine &engine);
    // `deleteTags`: the version each deletion may erase (none: whatever is there).
    BatchResult sendBatch(const QHash<CkRecordID, CkRecord> &saves, const IdSet &deletes, CkSyncEngine &engine,
                          const QHash<CkRecordID, QString> &deleteTags = {});
    void halveBatchSizeLocked();

    const std::shared_ptr<LocalStore> m_store;
    const std::shared_ptr<CkService> m_service;
    const QString m_containerIdentifier;
    const Options m_options;
    const std::shared_ptr<CkAssetFolder> m_assets;

    mutable std::mutex m_lock;
    int m_effectiveBatchSize = maxBatch;
    std::shared_ptr<CkSyncEngine> m_engine;
    std::shared_ptr<CkSyncEngine> m_sharedEngine;
    std::shared_ptr<CkContainer> m_container;
    bool m_zoneReady = false;
    QSet<CkRecordZoneID> m_readyZones;
    QHash<SyncRef, SyncRecord> m_fetchedChanged;
    QSet<SyncRef> m_fetchedDeleted;
    QSet<QString> m_removedZones;
    std::optional<States> m_latestState;
    bool m_isFetching = false;
    // The last page a fetch handed out, until a fetch comes with its token.
    struct ReturnedPage {
        QHash<SyncRef, SyncRecord> changed;
        QSet<SyncRef> deleted;
        QSet<QString> removedZones;
        std::optional<QByteArray> token;
    };
    std::optional<ReturnedPage> m_returned;
    // An engine whose fetch failed while the other delivered: the next
    // fetch tries it alone again.
    std::optional<Database> m_failedFetch;
    std::shared_ptr<FetchRun> m_fetchRun;
    std::vector<std::shared_ptr<FetchRun>> m_leftRuns;
    std::condition_variable m_fetchMoved; // something gathered, or the run ended
    QHash<CkRecordID, CkRecord> m_outgoing;
    QHash<CkRecordID, QString> m_outgoingDeleteTags;
    QHash<CkRecordID, CkRecord> m_savedResults;
    QHash<CkRecordID, std::pair<CkRecord, CkError>> m_failedSaves;
    IdSet m_deletedResults;
    QHash<CkRecordID, CkError> m_failedDeletes;
    std::function<void(CloudKitTransportEvent)> m_onEvent;
};

} // namespace wenk

#pragma once

#include "Cloud/CkContainer.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace wenk {

// Keeps one database in step: holds the changes waiting to be sent, fetches
// the server's changes and sends the waiting ones, and tells its delegate
// everything as events, on a thread of its own. Its state (change token,
// waiting changes, the account it last saw) serializes to JSON and back,
// so a later engine resumes where this one stopped.
class CkSyncEngine {
public:
    struct PendingRecordZoneChange {
        enum class Kind { saveRecord, deleteRecord };
        Kind kind = Kind::saveRecord;
        CkRecordID recordID;
        bool operator==(const PendingRecordZoneChange &) const = default;
    };
    struct PendingDatabaseChange {
        enum class Kind { saveZone, deleteZone };
        Kind kind = Kind::saveZone;
        CkRecordZoneID zoneID;
        bool operator==(const PendingDatabaseChange &) const = default;
    };

    // The engine's state as opaque bytes. Through JSON: an object holding
    // them in base64 (what the transport saves); nothing for anything else.
    struct StateSerialization {
        QByteArray data;
        QJsonValue toJson() const;
        static std::optional<StateSerialization> fromJson(const QJsonValue &json);
        bool operator==(const StateSerialization &) const = default;
    };

    // The changes waiting to be sent; safe from any thread. Adding a change
    // that is there already, or removing one that is not, does nothing.
    class State {
    public:
        void add(const QList<PendingRecordZoneChange> &changes);
        void remove(const QList<PendingRecordZoneChange> &changes);
        QList<PendingRecordZoneChange> pendingRecordZoneChanges() const;
        void add(const QList<PendingDatabaseChange> &changes);
        void remove(const QList<PendingDatabaseChange> &changes);
        QList<PendingDatabaseChange> pendingDatabaseChanges() const;

    private:
        friend class CkSyncEngine;
        mutable std::mutex m_lock;
        QList<PendingRecordZoneChange> m_records;
        QList<PendingDatabaseChange> m_zones;
        QByteArray m_token;
        QString m_user;
        std::function<void()> m_onAdd;
    };

    struct Event {
        enum class Kind {
            stateUpdate,
            accountChange,
            fetchedDatabaseChanges,
            fetchedRecordZoneChanges,
            sentDatabaseChanges,
            sentRecordZoneChanges,
            willFetchChanges,
            didFetchChanges,
            willSendChanges,
            didSendChanges,
        };
        enum class AccountChange { signIn, signOut, switchAccounts };

        Kind kind = Kind::stateUpdate;
        // stateUpdate
        StateSerialization stateSerialization;
        // accountChange
        AccountChange accountChange = AccountChange::signIn;
        QString previousUser;
        QString currentUser;
        // fetchedDatabaseChanges: zones gone, each with its reason
        QList<ZoneDeletion> zoneDeletions;
        // fetchedRecordZoneChanges
        QList<CkRecord> modifications;
        QList<CkShare> shares;
        QList<std::pair<CkRecordID, QString>> deletions; // with the record type
        // sentDatabaseChanges
        QList<CkRecordZoneID> savedZones;
        QList<std::pair<CkRecordZoneID, CkError>> failedZoneSaves;
        QList<CkRecordZoneID> deletedZones;
        // sentRecordZoneChanges
        QList<CkRecord> savedRecords;
        QList<std::pair<CkRecord, CkError>> failedRecordSaves;
        QList<CkRecordID> deletedRecordIDs;
        QList<std::pair<CkRecordID, CkError>> failedRecordDeletes;
    };

    struct SendContext {
        QList<PendingRecordZoneChange> pending; // those the send may carry
    };
    struct RecordZoneChangeBatch {
        QList<CkRecord> recordsToSave;
        QList<CkRecordID> recordIDsToDelete;
        // The version a deletion may erase; without one, whatever is there.
        QHash<CkRecordID, QString> deletionTags;
    };

    class Delegate {
    public:
        virtual ~Delegate() = default;
        // On the engine's thread; the engine waits for it to return.
        virtual void handleEvent(const Event &event, CkSyncEngine &engine) = 0;
        // The records to send next among the pending ones; nothing ends the send.
        virtual std::optional<RecordZoneChangeBatch> nextRecordZoneChangeBatch(const SendContext &context,
                                                                               CkSyncEngine &engine) = 0;
    };

    struct Configuration {
        std::shared_ptr<CkDatabase> database;
        std::optional<StateSerialization> stateSerialization;
        Delegate *delegate = nullptr; // outlives the engine
        // Fetches when the server has news (a long poll) and sends soon
        // after changes are added, without being asked.
        bool automaticallySync = true;
        int pageSize = 250;
        int longPollMs = 25000;
    };

    explicit CkSyncEngine(Configuration configuration);
    ~CkSyncEngine();
    CkSyncEngine(const CkSyncEngine &) = delete;
    CkSyncEngine &operator=(const CkSyncEngine &) = delete;

    State &state() { return m_state; }
    const Configuration &configuration() const { return m_configuration; }

    // Fetches every page of changes; returns after their events were
    // handled. Throws CkError when the server cannot be reached or refuses.
    void fetchChanges();
    // Sends the pending changes (only those of the listed records, when
    // given); returns after the outcomes' events were handled. Throws
    // CkError when a whole request failed (what was not sent stays pending).
    void sendChanges(const std::optional<QList<CkRecordID>> &recordIDs = std::nullopt);

    // The next fetch starts from the beginning, as a new engine's would;
    // the account and the waiting changes stay.
    void forgetChangeToken();

    // The state as it is now.
    StateSerialization serialization() const;

private:
    struct Worker;
    void runFetch();
    void runSend(const std::optional<QList<CkRecordID>> &recordIDs);
    void checkAccount();
    void emitEvent(const Event &event);
    void emitState();

    Configuration m_configuration;
    State m_state;
    bool m_accountChecked = false;
    std::shared_ptr<Worker> m_worker;
};

} // namespace wenk

#pragma once

#include "Cloud/CkService.h"
#include "Cloud/CloudKitTransport.h"
#include "Cloud/MirrorBinding.h"
#include "Cloud/SyncedStore.h"
#include "Database/LocalStoreRecords.h"
#include "Sync/SyncEngine.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace wenk {

class Defaults;
class FavoritesSync;
class FolderMirror;
class LocalStore;
class NoteStore;
class SettingsSync;
class SecretStore;
class WindowClock;

// Runs sync between this device and the sync server: owns the synced
// library's database (open whether sync is on or off), makes and drops the
// transport and the sync engine, runs passes one at a time with retries,
// reacts to account and server events, and keeps the state the Sync
// settings and the launch wiring show. Main thread only.
//
// The account is the server's address (defaults "syncServer") and this
// device's key (the keyring); without both, sync stays on but runs nothing
// and says so.
class SyncController : public QObject {
    Q_OBJECT
public:
    // Where the controller reaches the world; tests put fakes in.
    struct Setup {
        Defaults *defaults = nullptr;
        // Opens the synced database or throws the reason.
        SyncedStore::Opener openStore;
        WindowClock *clock = nullptr;
        SecretStore *secrets = nullptr;
        // The service of an address and a device key, with the certificate
        // the user confirmed (if any) as the only one trusted besides the
        // system's. Throws RecordFailure for an address it refuses.
        std::function<std::shared_ptr<CkService>(const QUrl &server, const QByteArray &key,
                                                  const QByteArray &pinnedCertificate)>
            makeService;
        CloudKitTransportOptions transportOptions;
        // Becomes part of conflict-copy names.
        QString deviceName;
        // The wall clock of the summary's relative time.
        std::function<QDateTime()> now;
        // Asks the account's status (off the main thread); empty: the
        // transport's container is asked.
        std::function<CkContainer::Account(CloudKitTransport &)> accountStatus;
        // The note store whose favourites inside the synced folder travel;
        // asked only when sync starts with a folder. Empty: they don't.
        std::function<NoteStore *()> notes;
    };

    // The keyring item of the device key.
    static const QString keyService; // "fm.dask.wenkhalvira.sync"
    static const QString keyName;    // "device-key"
    // Defaults keys.
    static const QString enabledKey;     // "syncWithICloud"
    static const QString lastSuccessKey; // "syncLastSuccess"
    static const QString folderKey;      // "syncFolderPath"
    static const QString serverKey;      // "syncServer"
    static const QString certificateKey; // "syncServerCertificate": PEM of a confirmed certificate

    static const QString noAccountNotice;

    // The process's controller over the data folder's "Synced.sqlite", the
    // standard defaults, the system clock and keyring and the HTTP service.
    static SyncController &shared();
    static QString defaultStoreFile();

    explicit SyncController(Setup setup, QObject *parent = nullptr);
    ~SyncController() override;

    // ---- Observable state ----
    bool isEnabled() const { return m_enabled; }
    const SyncStatus &status() const { return m_status; }
    const QString &notice() const { return m_notice; }
    qint64 pendingCount() const { return m_pendingCount; }
    qint64 conflictCount() const { return m_conflictCount; }
    const std::optional<QDateTime> &lastSynced() const { return m_lastSynced; }
    const QList<SharedFolder> &sharedFolders() const { return m_sharedFolders; }
    // The synced folder (absolute, cleaned), or empty.
    const QString &mirroredFolder() const { return m_mirroredFolder; }
    std::optional<QString> mirrorRoot() const;
    const QString &deviceName() const { return m_deviceName; }

    // The open database, opened on first use; nothing when that failed
    // (the notice says why; asked again next time).
    std::shared_ptr<LocalStore> store();

    // ---- Account ----
    QString serverAddress() const;
    // Saves the address and the key (none keeps the stored key; an empty
    // one removes it from the keyring); sync that is on starts again with
    // them. `done` gets the keyring's error, if any.
    void setAccount(const QString &server, const std::optional<QByteArray> &key,
                    std::function<void(std::optional<QString> error)> done = {});
    // The PEM of the certificate the user confirmed for the server, or empty.
    QByteArray pinnedCertificate() const;
    // Confirms a certificate (empty: none); sync that is on starts again
    // trusting it alone.
    void setPinnedCertificate(const QByteArray &pem);
    // The PEM of the certificate the server showed when sync stopped for
    // it, for the user to check by its fingerprint; empty when none.
    const QByteArray &refusedCertificate() const { return m_refusedCertificate; }

    // ---- Turning it on and off ----
    void setEnabled(bool on);
    void startIfEnabled();
    // Does nothing while an engine exists or the key is being read.
    void start();
    void stop();
    // Another synced folder (empty: none): the mirror stops at once. While
    // sync runs the engine and the favourites sync are made again for it
    // between passes, and the next pass binds it.
    void setSyncFolder(const QString &path);

    // ---- Passes ----
    void syncSoon(const QString &reason);
    void scheduleSync(double seconds);
    void handleTransportEvent(CloudKitTransportEvent event);
    void checkAccountStatus();
    void appDidBecomeActive();
    // Calls `done` once no pass is left (a follow-up included).
    void handlePush(std::function<void()> done);
    void waitForSync(std::function<void()> done);

    // ---- The summary ----
    QString statusText() const;
    // The summary of a state: the pieces joined with " · ".
    static QString summary(bool enabled, const SyncStatus &status, const std::optional<QDateTime> &lastSynced,
                           qint64 pending, qint64 conflicts, const QDateTime &now);
    // The red line while the last pass failed: a sentence for the failure.
    std::optional<QString> failureMessage() const;
    // The sentence of a failed pass: by the error's kind; for an error the
    // sync server reported, by its code with the server's words; anything
    // else names what went wrong in the pass's own description.
    static QString failureSentence(const std::optional<SyncError> &error, const QString &description);
    // "just now" under a minute (and for times ahead), else "5 min ago",
    // "3 hr ago", "2 days ago".
    static QString relativeTime(const QDateTime &date, const QDateTime &now);

    // ---- Sharing folders (SyncControllerSharing.cpp) ----
    // Why sharing could not start.
    enum class SharingError { syncOff, notInSyncedFolder };
    static QString sharingErrorDescription(SharingError error);
    // A sharing operation that failed: what the user reads, and the sync
    // server's code when the failure came from there.
    struct SharingFailure {
        QString description;
        std::optional<int> serverCode;
        bool operator==(const SharingFailure &) const = default;
    };
    static SharingFailure sharingFailure(SharingError error);
    // The text of an alert about a failure: the description, then
    // "(sync server error N)" for the server's failures.
    static QString errorText(const SharingFailure &failure);
    // A share or the reason there is none. Neither: the folder has no share.
    struct ShareOutcome {
        std::optional<CkShare> share;
        std::optional<SharingFailure> failure;
    };
    using ShareDone = std::function<void(const ShareOutcome &)>;
    using SharingDone = std::function<void(const std::optional<SharingFailure> &)>;

    // The folder mounted at exactly `path` (relative to the synced folder).
    std::optional<SharedFolder> sharedFolder(const std::optional<QString> &path) const;
    // The folder's path inside the synced folder, links resolved on both
    // sides; none for the synced folder itself and anything outside it.
    std::optional<QString> syncedRelativePath(const std::optional<QString> &folder) const;
    // Locked notes below the folder; 0 without a database.
    int lockedNoteCount(const QString &path);
    // Shares the folder (a new zone on first share, the existing one after);
    // `done` runs on the main thread with the zone's share or the failure.
    void prepareShare(const QString &path, ShareDone done);
    void existingShare(const SharedFolder &folder, ShareDone done);
    // The owner ends the share for everybody; a member leaves it, and the
    // folder's notes leave this library.
    void stopSharing(const SharedFolder &folder, SharingDone done);
    // An invitation for a user of the sync server (by name or e-mail):
    // `done` gets its address, which carries a secret: never logged or shown.
    void invite(const SharedFolder &folder, const QString &user, bool readWrite,
                std::function<void(const std::optional<QString> &address, const std::optional<SharingFailure> &)> done);
    // The owner takes a participant (by user name) out of the folder's share,
    // or lets them edit or only view it; `done` runs on the main thread.
    void removeParticipant(const SharedFolder &folder, const QString &user, SharingDone done);
    void setParticipantPermission(const SharedFolder &folder, const QString &user, bool readWrite, SharingDone done);
    // Joins the share of an invitation address under "Shared/" in the synced
    // folder; says what went wrong in `notice` and to `done`. The address is
    // never logged.
    void acceptShare(const QString &address, SharingDone done = {});
    // Calls `done` once the sharing work started so far has ended.
    void waitForSharing(std::function<void()> done);

    // ---- Inspection ----
    bool isRunning() const { return bool(m_engine); }
    bool isPassRunning() const { return m_pass.has_value(); }
    bool isStarting() const { return m_readingKey; }
    double retryDelay() const { return m_retryDelay; }
    // When the delayed pass is due, on the clock; nothing when none waits.
    std::optional<qint64> scheduledAt() const;
    const std::shared_ptr<CloudKitTransport> &transport() const { return m_transport; }
    const std::shared_ptr<SyncEngine> &engine() const { return m_engine; }
    // The running folder mirror, settings sync and favourites sync.
    const std::shared_ptr<FolderMirror> &mirror() const { return m_mirror; }
    SettingsSync *settingsSync() const { return m_settingsSync.get(); }
    FavoritesSync *favoritesSync() const { return m_favoritesSync.get(); }

    // Runs on the store before the transport exists (also for tests).
    static void checkEnvironment(LocalStore &store);

Q_SIGNALS:
    void enabledChanged();
    void statusChanged();
    void noticeChanged();
    void countsChanged();
    void lastSyncedChanged();
    void sharedFoldersChanged();
    void mirroredFolderChanged();
    // Any of the above: what a summary line redraws on.
    void changed();
    // Sync turned on or off: the menus that depend on it are built again.
    void enabledToggled(bool on);

private:
    struct Pass {
        quint64 generation = 0;
    };

    void setNotice(const QString &notice);
    void clearNotice() { setNotice({}); }
    void observeStore(const std::shared_ptr<LocalStore> &store);
    void applyCounts(qint64 pending, qint64 conflicts);
    void applyStatus(const SyncStatus &status);
    void startWithKey(const QByteArray &key);
    void makeEngine(const std::shared_ptr<LocalStore> &store);
    void runPass();
    void passEnded(quint64 generation, const std::optional<SyncPassFailure> &failure);
    void passSucceeded();
    void handleSyncFailure(const SyncPassFailure &failure);
    void certificateRefused();
    void cancelScheduled();
    void resetAfterSignOut(bool switched);
    void accountAnswered(const CkContainer::Account &account);
    // Drops the engine and transport, stopping the transport once no pass
    // uses it any more.
    void retireEngine();
    void afterPasses(std::function<void()> done);
    MirrorBinding mirrorBinding(const std::shared_ptr<LocalStore> &store, const std::shared_ptr<SyncEngine> &engine);
    // After a good pass: mirrors a bound folder, or says it is missing.
    void startMirror();
    void stopMirror();
    void startFavoritesSync(const std::shared_ptr<LocalStore> &store, const QDateTime &now);
    void emitChanged(void (SyncController::*signal)());

    // Sharing: runs `work` off the main thread, then `done` here.
    void runSharing(std::function<void()> work, std::function<void()> done);
    // Where the account's status and sharing changes are asked: a network
    // manager a thread kept must be freed before the application object
    // goes, which the shared pool's threads outlive.
    static QThreadPool &networkAsks();
    // One change to the people of a share through the transport; a pass
    // follows a success, so the share's record comes back.
    void changeParticipants(std::function<void(CloudKitTransport &)> call, SharingDone done);
    int m_sharingRunning = 0;
    QList<std::function<void()>> m_sharingWaiting;

    Setup m_setup;
    SyncedStore m_storeAccess;
    QString m_deviceName;
    bool m_enabled = false;
    SyncStatus m_status;
    QString m_notice;
    QString m_failureSentence; // of the last failed pass
    QByteArray m_refusedCertificate;
    qint64 m_pendingCount = 0;
    qint64 m_conflictCount = 0;
    std::optional<QDateTime> m_lastSynced;
    QList<SharedFolder> m_sharedFolders;
    QString m_mirroredFolder;

    std::shared_ptr<LocalStore> m_observedStore;
    DatabaseObservation m_sharedObservation;
    DatabaseObservation m_countsObservation;
    std::shared_ptr<CloudKitTransport> m_transport;
    std::shared_ptr<SyncEngine> m_engine;
    std::shared_ptr<CkService> m_service;
    QMetaObject::Connection m_statusConnection;
    QString m_account; // the server address the running transport uses
    std::optional<Pass> m_pass;
    quint64 m_generation = 0;
    bool m_syncAgain = false;
    int m_scheduled = 0;
    qint64 m_scheduledAt = 0;
    double m_retryDelay = 20.0;
    qint64 m_lastPending = 0;
    bool m_readingKey = false;
    // Passes of dropped engines still running: a new engine waits for them.
    int m_retiredPasses = 0;
    bool m_startWhenRetired = false;
    QList<std::function<void()>> m_waiting;
    std::shared_ptr<FolderMirror> m_mirror;
    std::unique_ptr<SettingsSync> m_settingsSync;
    std::unique_ptr<FavoritesSync> m_favoritesSync;
};

} // namespace wenk

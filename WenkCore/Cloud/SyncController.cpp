/*
 * Turns server sync on and off for one database and runs its passes one after another, keeping its
 * state on the main thread. start reads the key, startWithKey builds the transport, the engine and
 * the settings and favorites followers, and the account's answer leads to the first pass; a good
 * pass starts the folder mirror. New uploads, mirror imports, server events and failures come back
 * through scheduleSync or syncSoon. Late answers are checked against m_generation, or the engine
 * or transport they began with, so those of a stopped run are dropped. A pass that outlives stop
 * is counted in m_retiredPasses and holds back the next start.
 */
#include "Cloud/SyncController.h"

#include "Cloud/FavoritesSync.h"
#include "Cloud/FolderMirror.h"
#include "Cloud/HttpCkService.h"
#include "Cloud/SettingsSync.h"
#include "Database/LocalStore.h"
#include "Platform/Defaults.h"
#include "Platform/SecretStore.h"
#include "Platform/WindowClock.h"
#include "Records/RecordRules.h"
#include "Store/AppSupport.h"
#include "Store/NoteStore.h"
#include "Sync/SyncLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QSslCertificate>
#include <QSysInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace wenk {

using namespace Qt::StringLiterals;

// These strings name what is already stored on devices, in the keyring and the preferences.
// Changing one leaves the old value unread: a new keyName looks like no key, a new folderKey like
// no chosen folder.
const QString SyncController::keyService = u"fm.dask.wenkhalvira.sync"_s;
const QString SyncController::keyName = u"device-key"_s;
const QString SyncController::enabledKey = u"syncWithICloud"_s;
const QString SyncController::lastSuccessKey = u"syncLastSuccess"_s;
const QString SyncController::folderKey = u"syncFolderPath"_s;
const QString SyncController::serverKey = u"syncServer"_s;
const QString SyncController::certificateKey = u"syncServerCertificate"_s;
const QString SyncController::noAccountNotice = u"Enter the sync server’s address and this device’s key to sync."_s;

namespace {

const QString offlineNotice = u"Offline — changes will upload when you’re back online."_s;
const QString fullNotice = u"The sync server is full. Changes stay on this device until there’s space."_s;
const QString keyRefusedNotice = u"The sync server doesn’t accept this device’s key. Check it in Sync settings."_s;
const QString restrictedNotice = u"The sync server doesn’t let this device sync."_s;
const QString unavailableNotice = u"The sync server is busy for now. Wenk Halvira will try again."_s;
const QString uncheckedNotice = u"Couldn’t check the account on the sync server."_s;
const QString signedOutNotice = u"This device’s key was removed. Your notes stay on this device."_s;
// The server stopped taking the key it took before (revoked or expired).
const QString keyRevokedNotice = u"The sync server no longer accepts this device’s key. Your notes stay on this "
                                 u"device; check the key in Sync settings."_s;
const QString purgedNotice = u"Wenk Halvira’s data was deleted from the sync server. Your notes stay on this device; "
                             u"turn on “Sync with server” to upload them again."_s;
const QString untrustedNotice = u"This computer doesn’t trust the sync server’s certificate. Sync stays off until "
                                u"you confirm its fingerprint in Sync settings."_s;
const QString changedNotice = u"The sync server’s certificate has changed, so sync stopped. Confirm the new "
                              u"fingerprint in Sync settings only if you changed it yourself."_s;
const QString addressNotice = u"The sync server’s address must begin with https:// (http:// only for this computer)."_s;

// Ends a sentence taken from elsewhere.
QString withPeriod(const QString &text)
{
    // The result follows a lead-in such as "Sync stopped partway: ", so blank text still has to
    // give it an ending. " disk full " becomes "disk full.", while "Try again!" stays as it is.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return u"an unknown error."_s;
    if (trimmed.endsWith(u'.') || trimmed.endsWith(u'!') || trimmed.endsWith(u'?')) return trimmed;
    return trimmed + u'.';
}

// The code and words of a sync server error, as the transport spells one
// it has no kind for: "Sync server error N: description".
std::optional<std::pair<int, QString>> serverError(const SyncError &error)
{
    // With "Sync server error 1001: not trusted" the prefix takes 18 characters, the colon is at
    // 22, characters 18 to 21 parse as 1001, and the words begin at 24. The first colon after the
    // prefix ends the number, so later ones stay in the words.
    static const QString prefix = u"Sync server error "_s;
    if (error.kind != SyncError::Kind::Other || !error.message.startsWith(prefix)) return std::nullopt;
    const qsizetype colon = error.message.indexOf(u": "_s, prefix.size());
    if (colon < 0) return std::nullopt;
    bool ok = false;
    const int code = QStringView(error.message).sliced(prefix.size(), colon - prefix.size()).toInt(&ok);
    if (!ok) return std::nullopt;
    return std::pair(code, error.message.sliced(colon + 2));
}

// The syncState row naming the account the database last synced with.
const QString accountStateKey = u"syncAccount"_s;
// The same row that bindMirrorIfNeeded reads under its own constant; the two texts must stay
// equal. While the row is there, binding a folder skips the first fetch; removing it brings the
// fetch back.
const QString initialFetchKey = u"initialFetchDone"_s;

// Runs `work` later on the main thread unless the controller is gone.
void onMain(QPointer<SyncController> guard, std::function<void(SyncController &)> work)
{
    // Queued even when called on the main thread, so the work doesn't run inside the caller. The
    // guard is looked at when the event is handled, by which time the controller may be gone.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard, work = std::move(work)] {
            if (guard) work(*guard);
        },
        Qt::QueuedConnection);
}

} // namespace

// The controller is made by the first call and belongs to the thread of that call, so that must be
// the main thread.
SyncController &SyncController::shared()
{
    // Lives for the whole process, like every shared service.
    static SyncController *made = [] {
        // Has to come before the preferences are read and the store file is opened below.
        AppSupport::migrateIfNeeded();
        Setup setup;
        setup.defaults = &Defaults::standard();
        setup.openStore = [] { return LocalStore::open(defaultStoreFile()); };
        setup.clock = &WindowClock::system();
        setup.secrets = &SecretStore::system();
        setup.makeService = [](const QUrl &server, const QByteArray &key, const QByteArray &pem) {
            // Without a stored certificate the list is empty and the system's trust decides; with
            // one, that certificate alone is accepted.
            return std::make_shared<HttpCkService>(server, key, QSslCertificate::fromData(pem, QSsl::Pem));
        };
        setup.notes = [] { return &NoteStore::shared(); };
        return new SyncController(std::move(setup));
    }();
    return *made;
}

QString SyncController::defaultStoreFile()
{
    return QDir(AppSupport::directory()).filePath(u"Synced.sqlite"_s);
}

// Reads the saved state but starts nothing; startIfEnabled or setEnabled does that. The saved time
// lets the summary say when the last sync was before this run has made one.
SyncController::SyncController(Setup setup, QObject *parent)
    : QObject(parent), m_setup(std::move(setup)), m_storeAccess(m_setup.openStore)
{
    if (!m_setup.now) m_setup.now = [] { return QDateTime::currentDateTime(); };
    m_deviceName = m_setup.deviceName.isEmpty() ? QSysInfo::machineHostName() : m_setup.deviceName;
    if (m_deviceName.isEmpty()) m_deviceName = u"Computer"_s;
    Defaults &defaults = *m_setup.defaults;
    m_enabled = defaults.boolValue(enabledKey);
    m_lastSynced = defaults.dateValue(lastSuccessKey);
    if (const auto folder = defaults.stringValue(folderKey); folder && !folder->isEmpty())
        m_mirroredFolder = QDir::cleanPath(*folder);
}

SyncController::~SyncController()
{
    cancelScheduled();
    stopMirror();
    m_favoritesSync.reset();
    m_settingsSync.reset();
    if (m_transport) {
        // The handler is taken away first, so that nothing the transport reports while stopping is
        // queued for a controller being destroyed.
        m_transport->setOnEvent({});
        m_transport->stop();
    }
}

std::optional<QString> SyncController::mirrorRoot() const
{
    if (m_mirroredFolder.isEmpty()) return std::nullopt;
    return m_mirroredFolder;
}

// The particular signal goes out before the general one, so a listener may follow one state or
// connect to changed alone.
void SyncController::emitChanged(void (SyncController::*signal)())
{
    Q_EMIT(this->*signal)();
    Q_EMIT changed();
}

void SyncController::setNotice(const QString &notice)
{
    // Setting the same notice again is silent, so callers may repeat it after each failed pass.
    if (notice == m_notice) return;
    m_notice = notice;
    emitChanged(&SyncController::noticeChanged);
}

// ---- The database ----

std::shared_ptr<LocalStore> SyncController::store()
{
    std::shared_ptr<LocalStore> store = m_storeAccess.store();
    if (!store) {
        setNotice(m_storeAccess.notice());
        return nullptr;
    }
    // The observations belong to one store object. Getting the same one back keeps them; a
    // different one replaces both.
    if (store != m_observedStore) observeStore(store);
    return store;
}

void SyncController::observeStore(const std::shared_ptr<LocalStore> &store)
{
    m_observedStore = store;
    m_sharedObservation = store->writer()->observe(
        [](DatabaseConnection &db) {
            QList<SharedFolder> folders = LocalStore::sharedFolders(db);
            // Sorted by mount, so listeners get a steady order whatever order the rows come in.
            std::sort(folders.begin(), folders.end(),
                      [](const SharedFolder &a, const SharedFolder &b) { return a.mount < b.mount; });
            return folders;
        },
        [this](const QList<SharedFolder> &folders) {
            m_sharedFolders = folders;
            emitChanged(&SyncController::sharedFoldersChanged);
        },
        [](const DatabaseError &) {});
    m_countsObservation = store->writer()->observe(
        [](DatabaseConnection &db) {
            return std::pair<qint64, qint64>(LocalStore::pendingUploadCount(db), LocalStore::conflictCount(db));
        },
        [this](const std::pair<qint64, qint64> &counts) { applyCounts(counts.first, counts.second); },
        [](const DatabaseError &) {});
}

// Any difference in the counts is announced, but a sync is scheduled only when more waits than at
// the last delivery. Going from 2 to 5 sets the timer; falling from 5 to 1 during an upload does
// not; 1 to 2 does again.
void SyncController::applyCounts(qint64 pending, qint64 conflicts)
{
    const bool differ = pending != m_pendingCount || conflicts != m_conflictCount;
    m_pendingCount = pending;
    m_conflictCount = conflicts;
    if (differ) emitChanged(&SyncController::countsChanged);
    // Each rise starts the three seconds anew, so a burst of edits ends in one pass. It also
    // replaces a longer retry wait, because scheduleSync cancels the timer before it.
    if (m_enabled && m_lastPending < pending) scheduleSync(3.0);
    m_lastPending = pending;
}

void SyncController::applyStatus(const SyncStatus &status)
{
    m_status = status;
    emitChanged(&SyncController::statusChanged);
    // A status can arrive several times within a pass; the part below runs once for each new
    // success time.
    if (status.lastSuccess && m_lastSynced != status.lastSuccess) {
        // What a pass brought may be a list this device already sent.
        if (m_favoritesSync) m_favoritesSync->refresh();
        m_lastSynced = status.lastSuccess;
        // The saved time only tells a later launch how long ago, in whole
        // minutes: rewriting and flushing the preferences after every pass
        // would hold up each one for nothing.
        const auto saved = m_setup.defaults->dateValue(lastSuccessKey);
        // With 10:00:00 saved, a success at 10:00:40 is 40 seconds off and isn't written; one at
        // 10:01:05 is 65 off and is. The absolute value lets a clock that was set back get through
        // too.
        if (!saved || std::abs(saved->secsTo(*status.lastSuccess)) >= 60)
            m_setup.defaults->set(lastSuccessKey, *status.lastSuccess);
        emitChanged(&SyncController::lastSyncedChanged);
    }
}

// Makes sure the database's server state belongs to the production environment, and resets it when
// the row names another or is missing. It must run before the engine is made, which is why
// startWithKey calls it first.
void SyncController::checkEnvironment(LocalStore &store)
{
    static const QString production = u"Production"_s;
    std::optional<QByteArray> stored;
    try {
        stored = store.syncState(u"ckEnvironment"_s);
    } catch (const std::exception &) {
    }
    if (stored && QString::fromUtf8(*stored) == production) return;
    bool synced = false;
    try {
        synced = store.hasServerState();
    } catch (const std::exception &) {
    }
    // A database that has never synced has nothing to reset and just gets the row.
    if (synced) {
        syncLog(u"moving from "_s + (stored ? QString::fromUtf8(*stored) : u"Development"_s) + u" to "_s + production +
                u": uploading everything again"_s);
        try {
            SyncEngine::writeReset(store);
            store.saveSyncState(CloudKitTransport::zoneReadyKey, std::nullopt);
        } catch (const std::exception &) {
        }
    }
    // Written after the reset: if the process ends in between, the next start finds the old row
    // and resets again.
    try {
        store.saveSyncState(u"ckEnvironment"_s, production.toUtf8());
    } catch (const std::exception &) {
    }
}

// ---- The account ----

QString SyncController::serverAddress() const
{
    return m_setup.defaults->stringValue(serverKey).value_or(QString()).trimmed();
}

QByteArray SyncController::pinnedCertificate() const
{
    // PEM is plain ASCII text, so Latin-1 carries it both ways unchanged.
    return m_setup.defaults->stringValue(certificateKey).value_or(QString()).toLatin1();
}

// Storing a certificate is how the user confirms a server, and empty bytes withdraw that. The
// service gets its certificates when it is made, so a running sync has to be stopped and started
// to use the new one.
void SyncController::setPinnedCertificate(const QByteArray &pem)
{
    if (pem.isEmpty()) m_setup.defaults->remove(certificateKey);
    else m_setup.defaults->set(certificateKey, QString::fromLatin1(pem));
    m_refusedCertificate.clear();
    // The notice itself is the same; the signal makes listeners look again now that no refused
    // certificate is waiting.
    emitChanged(&SyncController::noticeChanged);
    if (!m_enabled) return;
    stop();
    start();
}

// A missing key keeps the stored one and changes at most the address, an empty key removes it, and
// any other replaces it. The address is saved at once, while the keyring answers later through a
// callback.
void SyncController::setAccount(const QString &server, const std::optional<QByteArray> &newKey,
                                std::function<void(std::optional<QString>)> done)
{
    const QString address = server.trimmed();
    // Must be compared before the preference is overwritten, since serverAddress reads that
    // preference.
    const bool sameServer = address == serverAddress();
    if (!sameServer) {
        if (address.isEmpty()) m_setup.defaults->remove(serverKey);
        else m_setup.defaults->set(serverKey, address);
    }
    QPointer guard(this);
    // The caller hears the outcome first, even if the controller is gone by then. After an error
    // the running sync is left alone; otherwise it restarts to pick up the new key.
    auto finish = [guard, done](std::optional<QString> error) {
        if (done) done(error);
        if (!guard || error) return;
        SyncController &self = *guard;
        if (!self.m_enabled) return;
        self.stop();
        self.start();
    };
    if (!newKey) {
        if (done) done(std::nullopt);
        // Saving the same address again doesn't interrupt a running sync.
        if (m_enabled && !sameServer) {
            stop();
            start();
        }
        return;
    }
    const QByteArray key = *newKey;
    if (key.isEmpty()) {
        m_setup.secrets->remove(keyService, keyName, [guard, finish, done](std::optional<QString> error) {
            // With an engine running, removal is a sign-out: stop, forget the server state, show
            // the notice. Without one, finish reports the result.
            if (guard && !error && guard->m_engine) {
                // The key is gone: what synced stays here and uploads again
                // under whichever key comes next.
                const std::shared_ptr<LocalStore> store = guard->m_observedStore;
                guard->stop();
                try {
                    SyncEngine::writeReset(*store);
                    // With these two rows gone, the next binding fetches first, and the next
                    // server is taken as a first account rather than a switch.
                    store->saveSyncState(initialFetchKey, std::nullopt);
                    store->saveSyncState(accountStateKey, std::nullopt);
                } catch (const std::exception &) {
                }
                // stop clears the notice, so this one has to be set after it.
                guard->setNotice(signedOutNotice);
                if (done) done(std::nullopt);
                return;
            }
            finish(error);
        });
        return;
    }
    // Remove first: a keyring may refuse to add over an item.
    m_setup.secrets->remove(keyService, keyName, [guard, key, finish](std::optional<QString> error) {
        if (!guard) return;
        if (error) return finish(error);
        guard->m_setup.secrets->add(keyService, keyName, u"Wenk Halvira sync key"_s, key, finish);
    });
}

// ---- On and off ----

void SyncController::setEnabled(bool on)
{
    // Setting the value it already has does nothing, so it neither starts twice nor writes the
    // preference.
    if (on == m_enabled) return;
    // The flag changes before start runs: syncSoon and scheduleSync, which start leads to, do
    // nothing while it is false.
    m_enabled = on;
    m_setup.defaults->set(enabledKey, on);
    syncLog(on ? u"sync turned on"_s : u"sync turned off"_s);
    emitChanged(&SyncController::enabledChanged);
    Q_EMIT enabledToggled(on);
    if (on) start();
    else stop();
}

void SyncController::startIfEnabled()
{
    if (m_enabled) start();
}

// Goes as far as asking for the key; the callback continues in startWithKey. A call while an
// engine exists or a key is being read returns at once, so there is one read at a time.
void SyncController::start()
{
    if (m_engine || m_readingKey) return;
    // stop lets a running pass finish in the background. passEnded calls start again when the last
    // such pass is over, so two engines don't write the database at once.
    if (m_retiredPasses > 0) {
        // A pass of the engine just dropped still writes the database.
        m_startWhenRetired = true;
        return;
    }
    if (!store()) return;
    if (serverAddress().isEmpty()) {
        syncLog(u"no sync server set; sync not started"_s);
        setNotice(noAccountNotice);
        return;
    }
    m_readingKey = true;
    const quint64 generation = m_generation;
    QPointer guard(this);
    m_setup.secrets->read(keyService, keyName, [guard, generation](SecretStore::Read read) {
        // Say the read began at generation 7 and stop made it 8: the late answer returns here
        // without touching m_readingKey, which may by then belong to a newer read.
        if (!guard || guard->m_generation != generation) return;
        SyncController &self = *guard;
        self.m_readingKey = false;
        switch (read.status) {
        case SecretStore::Read::Status::found:
            // An item with no bytes in it is treated like a missing key.
            if (!read.data.isEmpty()) return self.startWithKey(read.data);
            [[fallthrough]];
        case SecretStore::Read::Status::notFound:
            syncLog(u"no device key; sync not started"_s);
            return self.setNotice(noAccountNotice);
        case SecretStore::Read::Status::failed:
            // Not the same as no key: the keyring may only be locked.
            syncLog(u"couldn't read the device key: "_s + read.error);
            return self.setNotice(u"Couldn’t read this device’s key from the keyring: "_s + read.error);
        }
    });
}

// Builds everything a running sync needs, in order: service, transport, engine, then the
// followers. A failure up to the service returns with a notice and leaves m_engine empty, so start
// can be called again.
void SyncController::startWithKey(const QByteArray &key)
{
    const std::shared_ptr<LocalStore> store = this->store();
    if (!store) return;
    const QString server = serverAddress();
    const QUrl url(server);
    if (!HttpCkService::isAllowedAddress(url)) {
        syncLog(u"sync server address refused; sync not started"_s);
        return setNotice(addressNotice);
    }
    std::shared_ptr<CkService> service;
    try {
        service = m_setup.makeService(url, key, pinnedCertificate());
    } catch (const Error &error) {
        syncLog(u"couldn't reach the sync server: "_s + error.description());
        return setNotice(addressNotice);
    }
    checkEnvironment(*store);
    m_account = server;
    m_refusedCertificate.clear();

    m_transport = std::make_shared<CloudKitTransport>(store, service, CkContainer::defaultIdentifier,
                                                      m_setup.transportOptions);
    QPointer guard(this);
    m_transport->setOnEvent([guard](CloudKitTransportEvent event) {
        // The transport may report from another thread, so the event is carried to the main thread
        // before any state is read.
        onMain(guard, [event](SyncController &self) { self.handleTransportEvent(event); });
    });
    makeEngine(store);
    m_service = service;
    const QDateTime now = QDateTime::currentDateTime();
    m_settingsSync = std::make_unique<SettingsSync>(store, *m_setup.defaults, now);
    startFavoritesSync(store, now);
    clearNotice();
    // The first pass isn't run here: accountAnswered starts it once the server has said whether it
    // takes the key, or the question itself failed.
    onMain(guard, [](SyncController &self) { self.checkAccountStatus(); });
}

// Also used by setSyncFolder to put a new engine on the transport already running. The folder is
// handed over when the engine is made, so changing it takes a new engine.
void SyncController::makeEngine(const std::shared_ptr<LocalStore> &store)
{
    m_engine = std::make_shared<SyncEngine>(store, m_transport, m_deviceName, 250, mirrorRoot());
    SyncEngine *engine = m_engine.get();
    QPointer guard(this);
    // The engine tells from its own thread; the state changes here.
    m_statusConnection = connect(
        engine, &SyncEngine::statusChanged, engine,
        [guard, engine](const SyncStatus &status) {
            onMain(guard, [engine, status](SyncController &self) {
                // The pointer is compared but not followed: a status still queued from a replaced
                // engine is dropped even if that engine is gone.
                if (self.m_engine.get() == engine) self.applyStatus(status);
            });
        },
        Qt::DirectConnection);
    applyStatus(engine->status());
}

void SyncController::startFavoritesSync(const std::shared_ptr<LocalStore> &store, const QDateTime &now)
{
    // The old follower goes before the early returns, so clearing the folder ends it as well.
    m_favoritesSync.reset();
    if (m_mirroredFolder.isEmpty() || !m_setup.notes) return;
    NoteStore *notes = m_setup.notes();
    if (!notes) return;
    m_favoritesSync = std::make_unique<FavoritesSync>(store, *notes, FavoritesMapping(m_mirroredFolder),
                                                      *m_setup.defaults, now);
}

void SyncController::retireEngine()
{
    if (m_statusConnection) disconnect(m_statusConnection);
    if (m_transport) {
        m_transport->setOnEvent({});
        // A running pass still sends through it; its end stops it then.
        if (!m_pass) m_transport->stop();
    }
    m_transport.reset();
    m_engine.reset();
    m_service.reset();
    m_favoritesSync.reset();
    m_settingsSync.reset();
}

void SyncController::stop()
{
    cancelScheduled();
    ++m_generation; // drops a key still being read and the running pass's result
    m_readingKey = false;
    m_startWhenRetired = false;
    // Remembered because m_pass is cleared below while the pass itself goes on; passEnded later
    // takes it off the count.
    const bool passRunning = m_pass.has_value();
    retireEngine();
    if (passRunning) {
        m_pass.reset();
        ++m_retiredPasses;
    }
    m_status = SyncStatus();
    emitChanged(&SyncController::statusChanged);
    clearNotice();
    stopMirror();
    // Waiting callers are released although no sync completed. The list is emptied before the
    // calls, so one that asks to wait again doesn't change the list being walked.
    for (const auto &done : std::exchange(m_waiting, {})) done();
}

void SyncController::setSyncFolder(const QString &path)
{
    // Made absolute and clean before comparing, so "/home/Notes/" and "/home/Notes" are the same
    // folder and the second choice changes nothing.
    const QString folder = path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (folder == m_mirroredFolder) return;
    // The mirror still works on the old folder, so it ends before the path changes.
    stopMirror();
    m_mirroredFolder = folder;
    if (folder.isEmpty()) m_setup.defaults->remove(folderKey);
    else m_setup.defaults->set(folderKey, folder);
    syncLog(u"mirrored folder: "_s + folder);
    emitChanged(&SyncController::mirroredFolderChanged);
    // With sync stopped, saving the path is enough: the next start gives it to the new engine.
    if (!m_engine) return;
    // The engine keeps its attachment folder: a new one, once no pass runs.
    QPointer guard(this);
    const std::shared_ptr<SyncEngine> engine = m_engine;
    waitForSync([guard, engine] {
        // Two quick changes both wait for the same pass. The first callback makes an engine with
        // the latest folder, the second finds a different engine and leaves; a stop or restart
        // meanwhile ends the same way.
        if (!guard || guard->m_engine != engine) return;
        SyncController &self = *guard;
        const std::shared_ptr<LocalStore> store = self.store();
        if (!store) return;
        self.m_engine.reset();
        self.makeEngine(store);
        self.startFavoritesSync(store, QDateTime::currentDateTime());
        self.syncSoon(u"folder changed"_s);
    });
}

// ---- Passes ----

void SyncController::cancelScheduled()
{
    if (m_scheduled) m_setup.clock->cancel(m_scheduled);
    m_scheduled = 0;
}

std::optional<qint64> SyncController::scheduledAt() const
{
    if (!m_scheduled) return std::nullopt;
    return m_scheduledAt;
}

// Runs a pass now, or one more after the running pass, which may already be past the newest
// change. Ten requests during a pass still lead to one extra pass. A timer still waiting is
// cancelled, since this pass does its work.
void SyncController::syncSoon(const QString &reason)
{
    if (!m_enabled || !m_engine) return;
    cancelScheduled();
    if (m_pass) {
        m_syncAgain = true;
        return;
    }
    syncLog(u"sync ("_s + reason + u')');
    runPass();
}

// One timer at a time: the latest call wins, whether its delay is shorter or longer than the one
// it replaces.
void SyncController::scheduleSync(double seconds)
{
    if (!m_enabled || !m_engine) return;
    cancelScheduled();
    const int ms = int(std::llround(seconds * 1000));
    m_scheduledAt = m_setup.clock->now() + ms;
    QPointer guard(this);
    m_scheduled = m_setup.clock->schedule(ms, [guard] {
        if (!guard) return;
        // Cleared before syncSoon, whose cancelScheduled would otherwise cancel a timer that has
        // already fired.
        guard->m_scheduled = 0;
        guard->syncSoon(u"scheduled"_s);
    });
}

MirrorBinding SyncController::mirrorBinding(const std::shared_ptr<LocalStore> &store,
                                           const std::shared_ptr<SyncEngine> &engine)
{
    MirrorBinding binding;
    binding.folder = m_mirroredFolder;
    binding.store = store;
    binding.deviceName = m_deviceName;
    // Blocks until the pass is over and passes on its failure, so it may only be called from the
    // worker. The long-lived mirror is made without an engine and needs no first fetch.
    if (engine) binding.firstFetch = [engine] { engine->sync().waitForFinished(); };
    QPointer guard(this);
    const quint64 generation = m_generation;
    binding.setNotice = [guard, generation](const QString &notice) {
        // The notice comes from the worker. By the time the main thread handles it sync may have
        // been stopped, and the generation tells.
        onMain(guard, [generation, notice](SyncController &self) {
            if (self.m_generation == generation) self.setNotice(notice);
        });
    };
    return binding;
}

// Runs the pass off the main thread and brings its outcome to passEnded. Callers make sure that an
// engine exists and no pass is running.
void SyncController::runPass()
{
    const quint64 generation = m_generation;
    m_pass = Pass{generation};
    m_failureSentence.clear();
    // Held by the finished handler, so both outlive a stop that drops the members while the pass
    // runs.
    const std::shared_ptr<SyncEngine> engine = m_engine;
    const std::shared_ptr<CloudKitTransport> transport = m_transport;
    auto *watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, generation, engine, transport] {
        watcher->deleteLater();
        std::optional<SyncPassFailure> failure;
        try {
            // The future is finished already; the call is here to throw again what the pass threw.
            // The particular catch comes first because it keeps the kind of error, which the
            // general one turns into words alone.
            watcher->future().waitForFinished();
        } catch (const SyncPassFailure &error) {
            failure = error;
        } catch (const std::exception &error) {
            failure = SyncPassFailure(QString::fromLocal8Bit(error.what()), std::nullopt);
        }
        // A different transport means this one was retired during the pass, and retireEngine left
        // stopping it to this point.
        if (transport != m_transport) transport->stop();
        passEnded(generation, failure);
    });
    // The synced folder is bound before the engine's pass, unless mirrored.
    std::optional<MirrorBinding> binding;
    if (!m_mirror && !m_mirroredFolder.isEmpty() && m_observedStore)
        binding = mirrorBinding(m_observedStore, engine);
    if (!binding) return watcher->setFuture(engine->sync());
    watcher->setFuture(QtConcurrent::run([binding = std::move(*binding), engine] {
        try {
            bindMirrorIfNeeded(binding, nullptr);
        } catch (const SyncPassFailure &) {
            // Passed on unchanged, so a first fetch that failed offline still shows the offline
            // notice instead of a binding problem.
            throw;
        } catch (const Error &error) {
            throw SyncPassFailure(u"couldn't bind the synced folder: "_s + error.description(), std::nullopt);
        } catch (const std::exception &error) {
            throw SyncPassFailure(u"couldn't bind the synced folder: "_s + QString::fromLocal8Bit(error.what()),
                                  std::nullopt);
        }
        // The regular pass follows the binding, so notes just imported from the folder are
        // uploaded without waiting for another sync.
        engine->sync().waitForFinished();
    }));
}

void SyncController::passEnded(quint64 generation, const std::optional<SyncPassFailure> &failure)
{
    // Two retired passes count down 2, 1, 0, and only the one that reaches 0 makes the held start,
    // provided sync is still on.
    if (generation != m_generation || !m_pass || m_pass->generation != generation) {
        // A pass of a stopped engine: its result is dropped.
        if (m_retiredPasses > 0 && --m_retiredPasses == 0 && std::exchange(m_startWhenRetired, false) && m_enabled)
            start();
        return;
    }
    // Cleared before the outcome is handled: certificateRefused calls stop, which would otherwise
    // count this finished pass as still running.
    m_pass.reset();
    if (failure) handleSyncFailure(*failure);
    else passSucceeded();
    // After a failure this also cancels the retry timer just set, and the queued pass runs at
    // once.
    if (std::exchange(m_syncAgain, false)) syncSoon(u"queued"_s);
    // If a queued pass has just begun, the callers go on waiting until that one ends as well.
    if (!m_pass)
        for (const auto &done : std::exchange(m_waiting, {})) done();
}

void SyncController::passSucceeded()
{
    if (m_observedStore) {
        try {
            // The database has now had a complete pass, so binding a folder later needs no first
            // fetch.
            m_observedStore->saveSyncState(initialFetchKey, QByteArray(1, '\1'));
        } catch (const std::exception &) {
        }
    }
    m_retryDelay = 20.0;
    // The order matters: startMirror may set the missing-folder notice, which clearing afterwards
    // would hide.
    clearNotice();
    startMirror();
}

void SyncController::startMirror()
{
    if (m_mirror || m_mirroredFolder.isEmpty() || !m_observedStore) return;
    if (!QFileInfo::exists(m_mirroredFolder)) {
        // A good pass does not hide that the folder is gone.
        return setNotice(FolderMirror::missingNotice(m_mirroredFolder));
    }
    QPointer guard(this);
    // The missing-folder callback must know its own mirror, yet is made before the mirror exists,
    // so it gets a holder filled in afterwards. The reference is weak, so the mirror doesn't keep
    // itself alive through its callback.
    auto mirrored = std::make_shared<std::weak_ptr<FolderMirror>>();
    m_mirror = wenk::startMirror(
        mirrorBinding(m_observedStore, nullptr),
        [guard] {
            if (guard) guard->scheduleSync(1.0);
        },
        [guard, mirrored] {
            // Not from inside the mirror's own callback: it is let go here.
            onMain(guard, [mirrored](SyncController &self) {
                // By now another mirror may run, for a newly chosen folder; a report from the old
                // one must not stop it.
                if (!self.m_mirror || self.m_mirror != mirrored->lock()) return;
                const QString folder = self.m_mirroredFolder;
                self.stopMirror();
                self.setNotice(FolderMirror::missingNotice(folder));
            });
        });
    *mirrored = m_mirror;
}

void SyncController::stopMirror()
{
    wenk::stopMirror(m_mirror);
}

// Shows what went wrong and sets the next try, except for a refused certificate, which stops sync
// instead.
void SyncController::handleSyncFailure(const SyncPassFailure &failure)
{
    syncLog(u"sync failed: "_s + failure.description());
    if (const auto &error = failure.error()) {
        const auto server = serverError(*error);
        if (server && server->first == HttpCkService::certificateRefused) return certificateRefused();
    }
    // The engine's failed status has usually been shown already, with a general sentence; the
    // signal after this makes listeners read the particular one.
    m_failureSentence = failureSentence(failure.error(), failure.description());
    emitChanged(&SyncController::statusChanged);
    if (const auto &error = failure.error()) {
        switch (error->kind) {
        case SyncError::Kind::NetworkUnavailable: setNotice(offlineNotice); break;
        case SyncError::Kind::QuotaExceeded:
            setNotice(fullNotice);
            // A full server is asked again after 15 minutes at the earliest: from a delay of 20
            // this waits 900 seconds, and the next failure 1800.
            m_retryDelay = std::max(m_retryDelay, 900.0);
            break;
        case SyncError::Kind::NotAuthenticated: setNotice(keyRefusedNotice); break;
        default: break;
        }
    }
    // Failures in a row wait 20, 40, 80, 160, 320, 640, 1280 and then 1800 seconds each time. A
    // good pass sets the delay back to 20.
    scheduleSync(m_retryDelay);
    m_retryDelay = std::min(2 * m_retryDelay, 1800.0);
}

void SyncController::certificateRefused()
{
    // Trying again can't help, and a changed certificate may not be the
    // server's: sync stops until the user confirms one.
    const bool pinned = !pinnedCertificate().isEmpty();
    const QSslCertificate shown = HttpCkService::refusedCertificate(QUrl(serverAddress()));
    // Sync stays enabled in the preferences, so setPinnedCertificate starts it again once the user
    // confirms. The notice is set after stop, which clears it.
    stop();
    m_refusedCertificate = shown.isNull() ? QByteArray() : shown.toPem();
    syncLog(pinned ? u"the sync server's certificate changed; sync stopped"_s
                   : u"the sync server's certificate is not trusted; sync stopped"_s);
    setNotice(pinned ? changedNotice : untrustedNotice);
}

// Each event that makes the local server state invalid resets it and, unless the key was revoked
// or the data purged, syncs again. Events that arrive after sync was turned off or stopped are
// ignored.
void SyncController::handleTransportEvent(CloudKitTransportEvent event)
{
    if (!m_enabled || !m_engine || !m_observedStore) return;
    const std::shared_ptr<LocalStore> store = m_observedStore;
    const std::shared_ptr<SyncEngine> engine = m_engine;
    QPointer guard(this);
    // Resets wait for the running pass, as the engine's own executor would.
    auto afterPass = [this, guard](std::function<void(SyncController &)> work) {
        waitForSync([guard, work] {
            if (guard) work(*guard);
        });
    };
    switch (event) {
    case CloudKitTransportEvent::remoteChangesAvailable: scheduleSync(0.5); break;
    case CloudKitTransportEvent::accountSignedIn:
        clearNotice();
        afterPass([store, engine](SyncController &self) {
            bool synced = false;
            try {
                synced = store->hasServerState();
            } catch (const std::exception &) {
            }
            // A database that hasn't synced yet has nothing to forget and goes straight to the
            // sync.
            if (synced) {
                try {
                    engine->resetState();
                } catch (const std::exception &) {
                }
            }
            self.syncSoon(u"signed in"_s);
        });
        break;
    case CloudKitTransportEvent::accountSignedOut:
    case CloudKitTransportEvent::accountSwitched: {
        const bool switched = event == CloudKitTransportEvent::accountSwitched;
        if (m_transport) m_transport->resetEngineState();
        afterPass([store, engine, switched](SyncController &self) {
            try {
                engine->resetState();
            } catch (const std::exception &) {
            }
            try {
                // A good pass writes this row when it ends. The removal waits for that pass, so it
                // has the last word and the next binding fetches again.
                store->saveSyncState(initialFetchKey, std::nullopt);
            } catch (const std::exception &) {
            }
            if (!switched) return self.setNotice(keyRevokedNotice);
            self.clearNotice();
            self.syncSoon(u"account switched"_s);
        });
        break;
    }
    case CloudKitTransportEvent::zoneDeleted:
    case CloudKitTransportEvent::zoneEncryptedDataReset:
        clearNotice();
        afterPass([engine](SyncController &self) {
            try {
                engine->resetState();
            } catch (const std::exception &) {
            }
            self.syncSoon(u"zone recreated"_s);
        });
        break;
    case CloudKitTransportEvent::zonePurged:
        if (m_transport) m_transport->resetEngineState();
        afterPass([engine](SyncController &self) {
            try {
                engine->resetState();
            } catch (const std::exception &) {
            }
            // Turning sync off calls stop, which clears the notice; the purge notice therefore
            // comes second.
            self.setEnabled(false);
            self.setNotice(purgedNotice);
        });
        break;
    case CloudKitTransportEvent::quotaExceeded: setNotice(fullNotice); break;
    }
}

// Asks the server whether it takes this key. An answer that comes after the transport was replaced
// is dropped, so an old key's result isn't shown for a new one.
void SyncController::checkAccountStatus()
{
    if (!m_transport) return;
    const std::shared_ptr<CloudKitTransport> transport = m_transport;
    QPointer guard(this);
    // The answer may take a network round: asked off the main thread.
    const auto ask = m_setup.accountStatus;
    networkAsks().start([guard, transport, ask] {
        const CkContainer::Account account = ask ? ask(*transport) : transport->accountStatus();
        onMain(guard, [transport, account](SyncController &self) {
            if (self.m_transport == transport) self.accountAnswered(account);
        });
    });
}

// Shows the account's state, then syncs. Just two answers take another way: a busy server is tried
// again in 60 seconds, and a changed server goes through the account switch, which starts its own
// sync.
void SyncController::accountAnswered(const CkContainer::Account &account)
{
    if (account.error) {
        syncLog(u"account status failed: "_s + account.error->description());
        // A failed question says nothing about the key, so a pass is tried anyway; if it fails
        // too, handleSyncFailure sets the notice and the retry.
        return syncSoon(u"start"_s);
    }
    syncLog(u"account status: "_s + QString::number(int(account.status)));
    switch (account.status) {
    case CkAccountStatus::available: clearNotice(); break;
    case CkAccountStatus::restricted: setNotice(restrictedNotice); break;
    case CkAccountStatus::noAccount: setNotice(keyRefusedNotice); break;
    case CkAccountStatus::temporarilyUnavailable:
        setNotice(unavailableNotice);
        return scheduleSync(60.0);
    default: setNotice(uncheckedNotice); break;
    }
    if (account.status == CkAccountStatus::available && m_observedStore) {
        // The transport's engines tell a first key and another user; the
        // database remembers the server, so another server is a switch too.
        const QByteArray server = m_account.toUtf8();
        std::optional<QByteArray> stored;
        try {
            stored = m_observedStore->syncState(accountStateKey);
            // A missing row counts as different and is written. The new server is saved before the
            // switch is handled, so the next start doesn't take it for a switch again.
            if (stored != server) m_observedStore->saveSyncState(accountStateKey, server);
        } catch (const std::exception &) {
        }
        // With no row stored this is a first account, not a switch. With server A stored and B
        // answering, the state kept for A must go before anything syncs with B.
        if (stored && *stored != server) return handleTransportEvent(CloudKitTransportEvent::accountSwitched);
    }
    syncSoon(u"start"_s);
}

void SyncController::appDidBecomeActive()
{
    if (!m_enabled) return;
    // The folder image scan joins here with the folder mirror.
    syncSoon(u"app active"_s);
}

void SyncController::handlePush(std::function<void()> done)
{
    // The caller is answered even when sync is off, so it isn't left waiting for a pass that won't
    // come.
    if (!m_enabled) return done();
    syncSoon(u"push"_s);
    waitForSync(std::move(done));
}

void SyncController::waitForSync(std::function<void()> done)
{
    // Callers are told when no pass is left running or when sync stops, whether or not the pass
    // succeeded.
    if (!m_pass) return done();
    m_waiting.append(std::move(done));
}

// ---- The summary ----

QString SyncController::relativeTime(const QDateTime &date, const QDateTime &now)
{
    // Each step drops the remainder: 119 seconds is "1 min ago", 7199 is "1 hr ago", 47 hours is
    // "1 day ago". A date in the future gives a negative number and so "just now".
    const qint64 seconds = date.secsTo(now);
    if (seconds < 60) return u"just now"_s;
    const qint64 minutes = seconds / 60;
    if (minutes < 60) return QString::number(minutes) + u" min ago"_s;
    const qint64 hours = minutes / 60;
    if (hours < 24) return QString::number(hours) + u" hr ago"_s;
    const qint64 days = hours / 24;
    return QString::number(days) + (days == 1 ? u" day ago"_s : u" days ago"_s);
}

QString SyncController::statusText() const
{
    return summary(m_enabled, m_status, m_lastSynced, m_pendingCount, m_conflictCount, m_setup.now());
}

// Takes all it needs as arguments, so the same values give the same text. Idle, synced 130 seconds
// ago, 3 pending and 1 conflict gives "Synced 2 min ago · 3 waiting to upload · 1 conflict".
QString SyncController::summary(bool enabled, const SyncStatus &status, const std::optional<QDateTime> &lastSynced,
                                qint64 pending, qint64 conflicts, const QDateTime &now)
{
    if (!enabled) return u"Sync is off"_s;
    QStringList pieces;
    switch (status.phase) {
    case SyncStatus::Phase::idle:
        pieces.append(lastSynced ? u"Synced "_s + relativeTime(*lastSynced, now) : u"Not synced yet"_s);
        break;
    case SyncStatus::Phase::fetching:
    case SyncStatus::Phase::sending: pieces.append(u"Syncing…"_s); break;
    // With uploads waiting, the count appended below explains "Not synced"; without any, the text
    // has to name a problem by itself.
    case SyncStatus::Phase::failed: pieces.append(pending > 0 ? u"Not synced"_s : u"Sync problem"_s); break;
    }
    if (pending > 0) pieces.append(QString::number(pending) + u" waiting to upload"_s);
    if (conflicts == 1) pieces.append(u"1 conflict"_s);
    else if (conflicts > 1) pieces.append(QString::number(conflicts) + u" conflicts"_s);
    return pieces.join(u" · "_s);
}

std::optional<QString> SyncController::failureMessage() const
{
    if (m_status.phase != SyncStatus::Phase::failed) return std::nullopt;
    // The engine's status comes just before the pass's end tells the kind.
    if (m_failureSentence.isEmpty()) return u"Sync didn’t finish."_s;
    return m_failureSentence;
}

// Goes from the particular to the general: the error's kind, then the server's code, then its own
// words. The result is a whole sentence in each case.
QString SyncController::failureSentence(const std::optional<SyncError> &error, const QString &description)
{
    if (!error) return u"Sync stopped partway: "_s + withPeriod(description);
    switch (error->kind) {
    case SyncError::Kind::NetworkUnavailable: return offlineNotice;
    case SyncError::Kind::QuotaExceeded: return fullNotice;
    case SyncError::Kind::NotAuthenticated: return keyRefusedNotice;
    case SyncError::Kind::ServerRecordChanged:
        return u"A note changed on the sync server while it was being sent. It syncs again shortly."_s;
    case SyncError::Kind::UnknownItem:
        return u"An item this device changed is no longer on the sync server. It syncs again shortly."_s;
    case SyncError::Kind::PermissionFailure:
        return u"A shared folder here can only be viewed: changes to it weren’t saved to the sync server."_s;
    case SyncError::Kind::ZoneNotFound:
        return u"This library’s data is missing on the sync server. Wenk Halvira will upload it again."_s;
    case SyncError::Kind::Other: break;
    }
    const auto server = serverError(*error);
    if (!server) return u"Sync stopped partway: "_s + withPeriod(error->message);
    const QString words = server->second.trimmed();
    switch (server->first) {
    case RecordCode::internalError:
        return u"The sync server ran into a problem of its own. Wenk Halvira will try again."_s;
    case RecordCode::changeTokenExpired:
        return u"The sync server no longer knows where this device left off. The next sync starts over."_s;
    case RecordCode::limitExceeded: return u"A change is too large for the sync server."_s;
    case HttpCkService::certificateRefused: return u"This computer doesn’t trust the sync server’s certificate."_s;
    default: break;
    }
    // The words "name too long" give "The sync server refused a request: name too long."; without
    // words the sentence ends after "request".
    return u"The sync server refused a request"_s + (words.isEmpty() ? u"."_s : u": "_s + withPeriod(words));
}

} // namespace wenk

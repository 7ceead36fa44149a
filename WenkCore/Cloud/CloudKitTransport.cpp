/*
 * Carries records, deletions and folder shares between the app's sync engine and CloudKit, with
 * one CkSyncEngine for the private database and one for the shared. fetch() runs the engines on a
 * thread; their events reach handleEvent(), which gathers changes until fetch() hands them out as
 * a page, with a token made of both engine states. send() splits the work by zone, sends it in
 * batches that shrink when refused as too large, and collects the answers handleEvent() stored.
 * m_lock guards the shared tables and is not recursive: methods ending in Locked expect it held,
 * and container() must run before an engine is made.
 */
#include "Cloud/CloudKitTransport.h"

#include "Database/LocalStore.h"
#include "Database/SyncZone.h"
#include "Platform/FileIO.h"
#include "Sync/ServerCodes.h"
#include "Sync/SyncLog.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QUuid>

#include <cmath>

using namespace Qt::StringLiterals;

namespace wenk {

// A record with this flag set stands for a deletion. sendWorkBatch saves one before it deletes the
// record, and fetchedRecordChanges files a record that carries it under the deletions.
const QString CloudKitTransport::tombstoneKey = u"isDeleted"_s;
// These flags travel as the numbers 0 and 1, so syncValue needs their names to turn 1 back into
// true. A flag left out of this set would come back as the integer 1.
const QSet<QString> CloudKitTransport::boolKeys{u"isTrashed"_s, u"isLocked"_s, u"pinned"_s, u"favorite"_s,
                                                u"isDeleted"_s};
// makeCKRecord writes these names with setEncryptedValue and makeSyncRecord reads them with
// encryptedValue. Both go by this one set, so a name added here changes both directions together.
const QSet<QString> CloudKitTransport::encryptedKeys{u"title"_s, u"body"_s};
// The value saved under this key has the JSON form of States, the same bytes fetch() gives out as
// its token.
const QString CloudKitTransport::stateKey = u"serverChangeToken"_s;
const QString CloudKitTransport::zoneReadyKey = u"ckZoneReady"_s;

namespace {

// Asset fields skip the plain field loop in makeSyncRecord: on the app's side their bytes appear
// under the names body and file.
const QString bodyAssetKey = u"bodyAsset"_s;
const QString fileAssetKey = u"fileAsset"_s;

// The largest asset the service takes, and so the most read back.
constexpr qint64 maxAssetBytes = RecordLimits{}.maxAssetBytes;

SyncRef refOf(const CkRecordID &id)
{
    return {id.recordName, CloudKitTransport::zoneKey(id.zoneID)};
}

// Work holds either a SyncRecord or a SyncDelete. Both have the members read here, so one generic
// lambda serves the two.
QString zoneOf(const CloudKitTransport::Work &work)
{
    return std::visit([](const auto &item) { return item.zone; }, work);
}

QString nameOf(const CloudKitTransport::Work &work)
{
    return std::visit([](const auto &item) { return item.name; }, work);
}

// Drops the gathered records and deletions of the zones `gone` names.
template <typename Gone>
void dropZones(QHash<SyncRef, SyncRecord> &changed, QSet<SyncRef> &deleted, const Gone &gone)
{
    changed.removeIf([&](const auto &entry) { return gone(entry.key().zone); });
    deleted.removeIf([&](const SyncRef &ref) { return gone(ref.zone); });
}

// Decides the database: keys accepted here go through the private one, the others through the
// shared one. The user's own shared folder zones count as own, since isOwnSharedZone makes the
// same test without the empty key.
bool isOwnKey(const QString &key)
{
    return key.isEmpty() || SyncZone::isDefault(key);
}

// A key the transport can place: the own zone, or a zone name and owner.
bool isPlaceableKey(const QString &key)
{
    return key.isEmpty() || key.contains(u'|');
}

// A fetched asset is a local copy made for this read: gone once read.
void dropFetchedAssets(const CkRecord &record, const QString &folder)
{
    for (const QString &key : {bodyAssetKey, fileAssetKey}) {
        const auto value = record.value(key);
        if (!value) continue;
        // Only a file lying directly in the asset folder is removed. An asset path that points
        // anywhere else is left alone.
        if (const CkAsset *asset = std::get_if<CkAsset>(&*value))
            if (QFileInfo(asset->fileURL).absolutePath() == QFileInfo(folder).absoluteFilePath())
                QFile::remove(asset->fileURL);
    }
}

bool isUuidName(const QString &name)
{
    // A matching name is a bare UUID of 36 characters, or one followed by .txt: 40 characters, of
    // which the last 4 are cut. The length check is needed because QUuid::fromString also takes
    // the form in braces, which is 38 long.
    const QString stem = name.endsWith(u".txt"_s) ? name.chopped(4) : name;
    return stem.size() == 36 && !QUuid::fromString(stem).isNull();
}

QString errorText(const std::exception &error)
{
    if (const auto *ours = dynamic_cast<const Error *>(&error)) return ours->description();
    return QString::fromLocal8Bit(error.what());
}

// Keeps the code of a CkError. Other exceptions get internalError with their text, so sendBatch
// can file the items left without an answer under one error type.
CkError asCkError(const std::exception &error)
{
    if (const auto *ck = dynamic_cast<const CkError *>(&error)) return *ck;
    return CkError(RecordCode::internalError, errorText(error));
}

} // namespace

// MARK: - Saved state

QByteArray CloudKitTransport::States::json() const
{
    // QJsonObject keeps its keys sorted, so equal states give equal bytes; fetch() and
    // canHandOutLocked() depend on that when they compare tokens. An engine without a state is
    // left out, not written as null.
    QJsonObject object;
    if (privateState) object.insert(u"privateState"_s, privateState->toJson());
    if (sharedState) object.insert(u"sharedState"_s, sharedState->toJson());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<CloudKitTransport::States> CloudKitTransport::States::decode(const std::optional<QByteArray> &bytes)
{
    // Missing bytes, bytes that are not a JSON object and objects that hold no state all give
    // nullopt, so makeEngineLocked goes on without a resume state instead of failing.
    if (!bytes) return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    if (!document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    States states;
    if (object.contains(u"privateState"_s))
        states.privateState = CkSyncEngine::StateSerialization::fromJson(object.value(u"privateState"_s));
    if (object.contains(u"sharedState"_s))
        states.sharedState = CkSyncEngine::StateSerialization::fromJson(object.value(u"sharedState"_s));
    if (states.privateState || states.sharedState) return states;
    // Neither key gave a state, so the object itself may be the serialization of a single engine.
    // It is taken as the private engine's, and the shared engine then starts with none.
    if (const auto bare = CkSyncEngine::StateSerialization::fromJson(object)) return States{bare, std::nullopt};
    return std::nullopt;
}

// MARK: - Construction

QString CloudKitTransport::assetFolderPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + u"/Wenk Halvira/Sync Assets"_s;
}

// Makes no request to the server: the container and the engines are created when first needed. The
// initializer of m_assets reads m_options, so the class has to declare m_options before m_assets.
CloudKitTransport::CloudKitTransport(std::shared_ptr<LocalStore> store, std::shared_ptr<CkService> service,
                                     QString containerIdentifier, Options options)
    : m_store(std::move(store)), m_service(std::move(service)), m_containerIdentifier(std::move(containerIdentifier)),
      m_options(std::move(options)),
      m_assets(std::make_shared<CkAssetFolder>(m_options.assetFolder.isEmpty() ? assetFolderPath() : m_options.assetFolder))
{
    try {
        // Any value under the key means ready; the byte itself is not looked at. A store that
        // cannot be read counts as not ready, which costs one more request to create the zone.
        m_zoneReady = m_store->syncState(zoneReadyKey).has_value();
    } catch (const std::exception &) {
        m_zoneReady = false;
    }
    QDir().mkpath(QFileInfo(m_assets->path()).absolutePath());
    removeOldAssetFiles(m_assets->path());
}

CloudKitTransport::~CloudKitTransport()
{
    // stop() moves a live run into m_leftRuns, where the swap below finds it. The joins happen
    // without the lock, because runFetch has to take it to mark its run as done.
    stop();
    // A fetch under way reports to this transport until it ends.
    std::vector<std::shared_ptr<FetchRun>> runs;
    {
        std::lock_guard guard(m_lock);
        runs.swap(m_leftRuns);
    }
    for (const auto &run : runs)
        if (run->thread.joinable()) run->thread.join();
}

void CloudKitTransport::removeOldAssetFiles(const QString &folder)
{
    const QDir dir(folder);
    if (!dir.exists()) return;
    // Files younger than an hour may still belong to a transfer under way. For a start at 12:00 a
    // file modified at 10:59 goes and one modified at 11:00 stays; one without a valid date goes
    // too.
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const auto entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // Only what this transport writes: regular files named by a UUID.
        if (entry.isSymLink() || !entry.isFile() || !isUuidName(entry.fileName())) continue;
        const QDateTime modified = entry.lastModified();
        if (modified.isValid() && modified >= cutoff) continue;
        QFile::remove(entry.absoluteFilePath());
    }
}

std::shared_ptr<CkContainer> CloudKitTransport::container()
{
    // Made on first use and then kept. Takes m_lock itself, so calling it with the lock held would
    // block for ever.
    std::lock_guard guard(m_lock);
    if (!m_container) m_container = std::make_shared<CkContainer>(m_containerIdentifier, m_service, m_assets->path());
    return m_container;
}

std::shared_ptr<CkSyncEngine> CloudKitTransport::engine(Database database)
{
    // Called before the guard because container() locks too. Its result is not used here: the call
    // makes sure m_container is set when makeEngineLocked reads it.
    const auto made = container();
    std::lock_guard guard(m_lock);
    return makeEngineLocked(database);
}

// Returns the engine of the database, making it on first use with the state saved in the store.
// Needs m_lock held and m_container set. The transport is the engine's delegate, so its events
// arrive in handleEvent and its batches come from nextRecordZoneChangeBatch.
std::shared_ptr<CkSyncEngine> CloudKitTransport::makeEngineLocked(Database database)
{
    auto &field = database == Database::Private ? m_engine : m_sharedEngine;
    if (field) return field;
    std::optional<QByteArray> saved;
    try {
        // A store that cannot be read leaves `saved` empty, and the engine then starts without a
        // state, as on a first run.
        saved = m_store->syncState(stateKey);
    } catch (const std::exception &) {
    }
    const auto decoded = States::decode(saved);
    // Only an empty m_latestState is filled. When the second engine is made later, the state in
    // memory may be newer than the saved one and must not be set back.
    if (!m_latestState) m_latestState = decoded;
    std::optional<CkSyncEngine::StateSerialization> resume;
    // An engine takes only its own half: a saved state that knows just the private engine lets the
    // shared one start from nothing.
    if (decoded) resume = database == Database::Private ? decoded->privateState : decoded->sharedState;
    CkSyncEngine::Configuration configuration;
    configuration.database =
        database == Database::Private ? m_container->privateCloudDatabase() : m_container->sharedCloudDatabase();
    configuration.stateSerialization = resume;
    configuration.delegate = this;
    configuration.automaticallySync = m_options.automaticallySync;
    configuration.pageSize = m_options.pageSize;
    configuration.longPollMs = m_options.longPollMs;
    field = std::make_shared<CkSyncEngine>(configuration);
    syncLog((database == Database::Private ? u"private"_s : u"shared"_s) + u" engine created ("_s
            + (resume ? u"resumed from saved state"_s : u"no saved state"_s) + u")"_s);
    return field;
}

void CloudKitTransport::saveZoneReady(bool ready)
{
    try {
        // Ready is stored as one byte and not ready as nullopt, since the constructor asks only
        // whether a value is there.
        m_store->saveSyncState(zoneReadyKey, ready ? std::optional<QByteArray>(QByteArray(1, '\x01')) : std::nullopt);
    } catch (const std::exception &) {
        // The flag then holds in memory only.
    }
}

// Creates the user's own zone once and remembers it in memory and in the store. The request runs
// without the lock, so a slow server does not hold up the engines' events. Failure is thrown as
// SyncFailure, and the flag stays false so the next send tries again.
void CloudKitTransport::ensureDefaultZone()
{
    {
        std::lock_guard guard(m_lock);
        if (m_zoneReady) return;
    }
    try {
        container()->privateCloudDatabase()->modifyRecordZones({defaultZoneID()}, {});
    } catch (const std::exception &error) {
        syncLog(u"creating zone failed: "_s + errorText(error));
        throw SyncFailure(syncError(error));
    }
    {
        std::lock_guard guard(m_lock);
        m_zoneReady = true;
    }
    saveZoneReady(true);
    syncLog(u"zone WenkZone ready"_s);
}

void CloudKitTransport::ensureSharedFolderZones(const QSet<QString> &keys)
{
    // Only zones the user owns are created; ownedShareZoneKeys leaves out the empty key and other
    // users' zones. Two keys that lead to the same zone are asked for once.
    QList<CkRecordZoneID> missing;
    {
        std::lock_guard guard(m_lock);
        for (const QString &key : ownedShareZoneKeys(keys)) {
            const CkRecordZoneID id = zoneID(key);
            if (!m_readyZones.contains(id) && !missing.contains(id)) missing.append(id);
        }
    }
    if (missing.isEmpty()) return;
    try {
        container()->privateCloudDatabase()->modifyRecordZones(missing, {});
    } catch (const std::exception &error) {
        syncLog(u"creating shared folder zones failed: "_s + errorText(error));
        throw SyncFailure(syncError(error));
    }
    std::lock_guard guard(m_lock);
    // Marked ready only after the request succeeded. The set lives in memory alone, so a new
    // transport asks for its folder zones once more at the first send that needs them.
    for (const auto &id : missing) m_readyZones.insert(id);
}

// Forgets what the transport holds about its position, the gathered changes and the zones, so the
// next call builds new engines. stop() comes first: afterwards events of the old engines are
// ignored and cannot fill the cleared tables again. The state in the store under stateKey is not
// touched here, and new engines resume from it if it is still there.
void CloudKitTransport::resetEngineState()
{
    stop();
    {
        std::lock_guard guard(m_lock);
        m_latestState.reset();
        m_fetchedChanged.clear();
        m_fetchedDeleted.clear();
        m_removedZones.clear();
        m_returned.reset();
        m_failedFetch.reset();
        m_zoneReady = false;
        m_readyZones.clear();
    }
    saveZoneReady(false);
    syncLog(u"engine state reset"_s);
}

void CloudKitTransport::stop()
{
    // Declared outside the locked block so that the engines are released at the end of the method,
    // after the lock is free.
    std::shared_ptr<CkSyncEngine> engine, sharedEngine;
    {
        std::lock_guard guard(m_lock);
        engine = std::move(m_engine);
        sharedEngine = std::move(m_sharedEngine);
        // With its record gone from this table, a save still queued in an engine is dropped as
        // stale by nextRecordZoneChangeBatch.
        m_outgoing.clear();
        // A fetch under way goes on with the engines it has, whose events
        // are no longer heard; a fetch call waiting on it still gets its end.
        if (m_fetchRun) m_leftRuns.push_back(std::move(m_fetchRun));
        m_fetchRun.reset();
        // The left run no longer matches m_fetchRun and so will not clear this flag itself when it
        // ends.
        m_isFetching = false;
    }
    // Dropped here, outside the lock: an engine finishing an event needs it.
}

CkContainer::Account CloudKitTransport::accountStatus()
{
    return container()->accountStatus();
}

void CloudKitTransport::setOnEvent(std::function<void(CloudKitTransportEvent)> handler)
{
    std::lock_guard guard(m_lock);
    m_onEvent = std::move(handler);
}

void CloudKitTransport::tell(CloudKitTransportEvent event)
{
    // The handler is copied under the lock and called without it, so it may call back into the
    // transport or replace itself through setOnEvent.
    std::function<void(CloudKitTransportEvent)> handler;
    {
        std::lock_guard guard(m_lock);
        handler = m_onEvent;
    }
    if (handler) handler(event);
}

int CloudKitTransport::effectiveBatchSize() const
{
    std::lock_guard guard(m_lock);
    return m_effectiveBatchSize;
}

bool CloudKitTransport::zoneReady() const
{
    std::lock_guard guard(m_lock);
    return m_zoneReady;
}

std::optional<CloudKitTransport::States> CloudKitTransport::latestState() const
{
    std::lock_guard guard(m_lock);
    return m_latestState;
}

// MARK: - Fetch

void CloudKitTransport::startFetchRunLocked(bool startOver)
{
    // The engines are passed to the thread as shared pointers, which keeps them alive for this run
    // even if stop() drops the transport's own pointers meanwhile.
    const std::array engines{makeEngineLocked(Database::Private), makeEngineLocked(Database::Shared)};
    auto run = std::make_shared<FetchRun>();
    run->startOver = startOver;
    std::optional<Database> only;
    // After a fetch in which one engine failed and the other delivered, only the failed engine
    // runs again. A start over needs both engines, so it ignores the remembered failure.
    if (!run->startOver) only = m_failedFetch;
    run->retried = only.has_value();
    // Used up here: `retried` carries the fact on, and fetch() sets the member again if this run
    // gives it a reason to.
    m_failedFetch.reset();
    m_isFetching = true;
    // The caller holds m_lock until the thread object is stored in the run. runFetch needs the
    // lock to set `done`, so nobody can see a finished run whose thread is not yet in place.
    m_fetchRun = run;
    // The run is owned here until joined: the thread holds no reference.
    run->thread = std::thread([this, run = run.get(), engines, only] { runFetch(*run, engines, only); });
}

// Body of the fetch thread. It blocks in the engines' fetchChanges without holding m_lock, while
// their events fill the gathered tables, and leaves its outcome in the run for the waiting fetch()
// call. Exceptions of the engines are caught and kept, since one that left the thread would end
// the program.
void CloudKitTransport::runFetch(FetchRun &run, const std::array<std::shared_ptr<CkSyncEngine>, 2> &engines,
                                 std::optional<Database> only)
{
    std::optional<SyncError> kept;
    std::optional<Database> failed;
    const auto fetchEngines = [&] {
        for (const Database database : {Database::Private, Database::Shared}) {
            if (only && *only != database) continue;
            try {
                engines[database == Database::Private ? 0 : 1]->fetchChanges();
            } catch (const std::exception &error) {
                syncLog(u"fetch failed: "_s + errorText(error));
                // A failure of the private engine does not stop the shared one from running. Only
                // the first error is kept, together with its database; later ones are just logged.
                if (!kept) {
                    kept = syncError(error);
                    failed = database;
                }
            }
        }
    };
    fetchEngines();
    // Starting over, what changed since the engines' tokens comes first:
    // zones that went away are told only against a token. Then everything.
    if (run.startOver && !kept) {
        try {
            {
                // Of that first pass only the zones that went are kept: the
                // records come again from the start, and a zone that goes in
                // between must not come from it alone, never told as gone.
                std::lock_guard guard(m_lock);
                m_fetchedChanged.clear();
                m_fetchedDeleted.clear();
                if (m_returned) {
                    m_returned->changed.clear();
                    m_returned->deleted.clear();
                }
            }
            // The tables are emptied before the tokens are forgotten, so what they hold after this
            // point comes from the full pass alone, apart from the removed zones kept above.
            for (const auto &engine : engines) engine->forgetChangeToken();
            {
                std::lock_guard guard(m_lock);
                // The state is replaced as well, so that no token of the first pass is left in
                // m_latestState when the second pass begins.
                m_latestState = States{engines[0]->serialization(), engines[1]->serialization()};
            }
            syncLog(u"fetching from the start"_s);
            fetchEngines();
        } catch (const std::exception &error) {
            kept = syncError(error);
        }
    }
    // Outcome and `done` are set under one lock, so a waiter that sees `done` also sees the error
    // that belongs to it.
    std::lock_guard guard(m_lock);
    run.kept = kept;
    run.failed = failed;
    run.done = true;
    // After stop() another run may already be going. Only the run that is still current may clear
    // the flag; a left run would otherwise make the new one look idle.
    if (m_fetchRun.get() == &run) m_isFetching = false;
    m_fetchMoved.notify_all();
}

bool CloudKitTransport::canHandOutLocked(const FetchRun &run, const std::optional<QByteArray> &token) const
{
    // Started over, the page is whole or the sync engine would keep a token
    // of the first look alone.
    if (run.startOver) return false;
    // Changed records, deletions and removed zones count together: with handOutAfter at 200, 150
    // changed, 49 deleted and 1 removed zone are enough. A setting of 0 or less acts as 1, so an
    // empty page is never given out while the run goes on.
    if (m_fetchedChanged.size() + m_fetchedDeleted.size() + m_removedZones.size() < std::max(1, m_options.handOutAfter))
        return false;
    // The engines report a page's records before its state: a state that
    // moved on is never ahead of what was gathered.
    return m_latestState && m_latestState->json() != token;
}

// Takes a finished run out of the transport and joins its thread, since destroying a std::thread
// that is still joinable ends the program. `run` is passed by value on purpose: callers pass
// m_fetchRun itself, which the first line resets. The lock is released during the join, so callers
// must look at the members again afterwards.
void CloudKitTransport::endFetchRun(std::unique_lock<std::mutex> &guard, std::shared_ptr<FetchRun> run)
{
    if (m_fetchRun == run) m_fetchRun.reset();
    std::erase(m_leftRuns, run);
    // Moved out under the lock, so when two fetch() calls wait for the same run only one of them
    // gets a thread to join. The other finds nothing joinable and returns.
    std::thread thread = std::move(run->thread);
    if (!thread.joinable()) return;
    // Its engines may go with it, and an engine's last event takes the lock.
    guard.unlock();
    thread.join();
    guard.lock();
}

// Returns the next page of remote changes after `token`. It starts a run or joins the one under
// way, waits until that run ends or has gathered enough, and merges what came with the last page
// if the caller did not confirm it. Passing back the returned token is the confirmation: call with
// T0, get a page and T1, call with T1 and the page is forgotten; call with T0 again and it comes
// once more.
SyncFetchResult CloudKitTransport::fetch(const std::optional<QByteArray> &token)
{
    container();
    std::unique_lock guard(m_lock);
    // The sync engine saved the page handed out last: it is done with.
    if (m_returned && token == m_returned->token) m_returned.reset();
    // A run that ended before this call brought what the server had then;
    // what it gathered stays, and the engines look again.
    if (m_fetchRun && m_fetchRun->done) endFetchRun(guard, m_fetchRun);
    // The sync engine forgot where it stood (it needs a record again that
    // it passed over or had refused): both engines fetch from the start.
    const auto startsOver = [&] { return !token && m_latestState.has_value(); };
    // A sync engine that starts over needs every record again: a run under
    // way goes on from where it stood, so the start waits for its end.
    if (m_fetchRun && startsOver() && !m_fetchRun->startOver) {
        // A copy of the pointer keeps the run alive during the wait, when stop() may take it out
        // of m_fetchRun.
        const std::shared_ptr<FetchRun> live = m_fetchRun;
        m_fetchMoved.wait(guard, [&] { return live->done; });
        endFetchRun(guard, live);
    }
    // endFetchRun released the lock, so another caller may have started a run in between; that one
    // is then shared instead of starting a second.
    if (!m_fetchRun) startFetchRunLocked(startsOver());
    const std::shared_ptr<FetchRun> run = m_fetchRun;
    // Woken by the end of the run and by the events that gather changes or move the state. The
    // condition reads m_latestState, which is why the state event notifies too.
    m_fetchMoved.wait(guard, [&] { return run->done || canHandOutLocked(*run, token); });
    std::optional<SyncError> kept;
    std::optional<Database> failed;
    // Without `done` the run stays in m_fetchRun and goes on gathering, and the next fetch() call
    // picks it up.
    if (run->done) {
        kept = run->kept;
        failed = run->failed;
        endFetchRun(guard, run);
    }
    const bool startOver = run->startOver;
    // An earlier page that was not confirmed counts as something to hand out, even if this run
    // brought nothing new.
    const bool collected = !m_fetchedChanged.isEmpty() || !m_fetchedDeleted.isEmpty() || !m_removedZones.isEmpty()
                           || m_returned.has_value();
    SyncFetchResult result;
    // The caller's token is the fallback for when no engine has reported a state yet. Comparing
    // the two below tells whether anything moved on.
    result.token = token;
    if (m_latestState) result.token = m_latestState->json();
    // Started over, the shared zones brought are all the user's: a folder
    // of a zone they lack went with no token to tell it.
    result.sharedZonesFromStart = startOver;
    // A retried engine that fails again fails the pass; so does a failure
    // with nothing to hand out, with nothing that moved on, or in a start
    // over (the token stays forgotten, and the next fetch starts over).
    if (kept && (run->retried || startOver || !collected || result.token == token)) throw SyncFailure(*kept);
    // An earlier page the sync engine did not save comes again, under what
    // arrived since.
    QHash<SyncRef, SyncRecord> changed;
    // The merge goes from old to new: the unconfirmed page first, then what was gathered since. A
    // record changed in the old page and deleted since ends up only in `deleted`, and one deleted
    // then and changed since only in `changed`.
    QSet<SyncRef> deleted;
    QSet<QString> removed;
    if (m_returned) {
        changed = m_returned->changed;
        deleted = m_returned->deleted;
        removed = m_returned->removedZones;
        // A zone that went since: that page's records of it are gone too.
        dropZones(changed, deleted, [&](const QString &zone) { return m_removedZones.contains(zone); });
    }
    for (auto it = m_fetchedChanged.cbegin(); it != m_fetchedChanged.cend(); ++it) {
        deleted.remove(it.key());
        changed.insert(it.key(), it.value());
    }
    for (const SyncRef &ref : std::as_const(m_fetchedDeleted)) {
        changed.remove(ref);
        deleted.insert(ref);
    }
    // A zone can be in `removed` and still have records in `changed`: it went and was shared
    // again. The removal has to be applied before those records.
    removed.unite(m_removedZones);
    // From here on the page exists only in the result and in m_returned, so the tables start empty
    // for events that come later.
    m_fetchedChanged.clear();
    m_fetchedDeleted.clear();
    m_removedZones.clear();
    result.changed = changed.values();
    result.deleted = deleted.values();
    result.removedZones = removed.values();
    // One engine failed while the other delivered: what came is handed out
    // now, and the next fetch tries the failed engine again. A run still
    // under way hands out what came so far.
    result.moreComing = !run->done || kept.has_value();
    // Makes startFetchRunLocked run just this engine next time. Failures that had to fail the pass
    // were thrown above and do not get here.
    if (kept) m_failedFetch = failed;
    if (!changed.isEmpty() || !deleted.isEmpty() || !removed.isEmpty())
        m_returned = ReturnedPage{changed, deleted, removed, result.token};
    guard.unlock();
    if (!result.changed.isEmpty() || !result.deleted.isEmpty())
        syncLog(u"fetched %1 changed, %2 deleted"_s.arg(result.changed.size()).arg(result.deleted.size()));
    return result;
}

// MARK: - Events

void CloudKitTransport::handleEvent(const CkSyncEngine::Event &event, CkSyncEngine &engine)
{
    bool isPrivate = false;
    {
        std::lock_guard guard(m_lock);
        if (m_engine.get() == &engine) isPrivate = true;
        else if (m_sharedEngine.get() != &engine) return;
    }
    using Kind = CkSyncEngine::Event::Kind;
    switch (event.kind) {
    case Kind::stateUpdate: {
        std::optional<States> save;
        {
            std::lock_guard guard(m_lock);
            // Only the half of the reporting engine is replaced. The other keeps its last value,
            // so the token always describes both engines together.
            States states = m_latestState.value_or(States{});
            (isPrivate ? states.privateState : states.sharedState) = event.stateSerialization;
            m_latestState = states;
            m_fetchMoved.notify_all();
            // Only while nothing waits to be applied: otherwise the saved
            // state would run ahead of changes the library does not have.
            if (m_fetchedChanged.isEmpty() && m_fetchedDeleted.isEmpty() && m_removedZones.isEmpty() && !m_isFetching
                && !m_returned)
                save = states;
        }
        if (save) {
            try {
                m_store->write([&](DatabaseConnection &db) {
                    // A token the sync engine forgot stays forgotten until
                    // its next fetch starts over.
                    if (LocalStore::syncState(db, stateKey)) LocalStore::saveSyncState(db, stateKey, save->json());
                });
            } catch (const std::exception &) {
            }
        }
        return;
    }
    case Kind::accountChange: {
        // The account is the same for both databases. Listening to the private engine alone keeps
        // one change from being told twice.
        if (!isPrivate) return;
        using Change = CkSyncEngine::Event::AccountChange;
        switch (event.accountChange) {
        case Change::signIn:
            syncLog(u"account: signed in"_s);
            tell(CloudKitTransportEvent::accountSignedIn);
            break;
        case Change::signOut:
            syncLog(u"account: signed out"_s);
            tell(CloudKitTransportEvent::accountSignedOut);
            break;
        case Change::switchAccounts:
            syncLog(u"account: switched"_s);
            tell(CloudKitTransportEvent::accountSwitched);
            break;
        }
        return;
    }
    case Kind::fetchedDatabaseChanges: fetchedZoneDeletions(event, isPrivate); return;
    case Kind::fetchedRecordZoneChanges: fetchedRecordChanges(event); return;
    case Kind::sentDatabaseChanges: {
        bool ownZone = false;
        // The engine can save the zone on its own, without ensureDefaultZone. Noting it here
        // spares the next send a request.
        for (const auto &zone : event.savedZones)
            if (zone.name == SyncZone::defaultZoneName) ownZone = true;
        if (ownZone) {
            {
                std::lock_guard guard(m_lock);
                m_zoneReady = true;
            }
            saveZoneReady(true);
        }
        for (const auto &[zone, error] : event.failedZoneSaves)
            syncLog(u"zone save failed for "_s + zone.name + u": "_s + error.description());
        return;
    }
    case Kind::sentRecordZoneChanges: {
        // The answers are only stored here. sendBatch picks them up by record ID after sendChanges
        // returns, so they have to be in the tables by then.
        std::lock_guard guard(m_lock);
        for (const CkRecord &record : event.savedRecords) m_savedResults.insert(record.recordID(), record);
        for (const auto &[record, error] : event.failedRecordSaves) m_failedSaves.insert(record.recordID(), {record, error});
        for (const CkRecordID &id : event.deletedRecordIDs) m_deletedResults.insert(id);
        for (const auto &[id, error] : event.failedRecordDeletes) m_failedDeletes.insert(id, error);
        return;
    }
    default: return;
    }
}

// Separates the loss of the user's main zone from the loss of folder zones. Folder zones go into
// m_removedZones and reach the caller through fetch(); the main zone is told as an event with its
// reason, since it concerns all of the user's own synced data.
void CloudKitTransport::fetchedZoneDeletions(const CkSyncEngine::Event &event, bool privateEngine)
{
    QList<ZoneDeletion> removed, own;
    // The name alone is not enough: in the shared database a zone of the same name belongs to
    // another user and counts as a folder that went.
    for (const ZoneDeletion &deletion : event.zoneDeletions)
        (privateEngine && deletion.zone.name == SyncZone::defaultZoneName ? own : removed).append(deletion);
    if (!removed.isEmpty()) {
        bool idle = false;
        {
            std::lock_guard guard(m_lock);
            for (const ZoneDeletion &deletion : removed) {
                const QString key = zoneKey(deletion.zone);
                m_removedZones.insert(key);
                // What came of the zone before it went is gone with it; what
                // comes after (it is shared again) is applied after its going.
                dropZones(m_fetchedChanged, m_fetchedDeleted, [&](const QString &zone) { return zone == key; });
            }
            // During a fetch the waiting call picks the removal up by itself. Outside one nobody
            // is waiting, so the listener is told and the removal stays in the table until the
            // next fetch().
            idle = !m_isFetching;
            m_fetchMoved.notify_all();
        }
        syncLog(QString::number(removed.size()) + u" shared folder zone(s) removed"_s);
        if (idle) tell(CloudKitTransportEvent::remoteChangesAvailable);
    }
    for (const ZoneDeletion &deletion : own) {
        {
            std::lock_guard guard(m_lock);
            // Cleared in memory and in the store before the event is told, so a send that the
            // listener starts creates the zone again.
            m_zoneReady = false;
        }
        saveZoneReady(false);
        if (deletion.reason == u"deleted"_s) {
            syncLog(u"zone deleted on the server"_s);
            tell(CloudKitTransportEvent::zoneDeleted);
        } else if (deletion.reason == u"purged"_s) {
            syncLog(u"zone purged (sync data deleted on the server)"_s);
            tell(CloudKitTransportEvent::zonePurged);
        } else if (deletion.reason == u"encryptedDataReset"_s) {
            syncLog(u"zone encrypted data reset"_s);
            tell(CloudKitTransportEvent::zoneEncryptedDataReset);
        } else {
            syncLog(u"zone removed for an unknown reason"_s);
            tell(CloudKitTransportEvent::zoneDeleted);
        }
    }
}

void CloudKitTransport::fetchedRecordChanges(const CkSyncEngine::Event &event)
{
    // Every record is read before any reaches the tables: one whose asset
    // cannot be read fails the whole page, which the engine then fetches
    // again, so no note goes on without its body.
    QList<SyncRecord> records;
    for (const CkShare &share : event.shares) records.append(makeShareRecord(share));
    for (const CkRecord &record : event.modifications) {
        try {
            records.append(makeSyncRecord(record));
        } catch (...) {
            // The page fails as a whole and its assets are downloaded again with it, so the copies
            // of all its records go, also of those already read.
            for (const CkRecord &each : event.modifications) dropFetchedAssets(each, m_assets->path());
            throw;
        }
    }
    for (const CkRecord &record : event.modifications) dropFetchedAssets(record, m_assets->path());
    QList<SyncRef> deletions;
    // The record type is not needed: name and zone are enough to find the record on the app's
    // side.
    for (const auto &[id, type] : event.deletions) deletions.append(refOf(id));

    bool idle = false;
    {
        std::lock_guard guard(m_lock);
        // A record is in at most one of the two tables, and the later news wins: each insert
        // removes the record from the other table first. A tombstone is filed as a deletion, so
        // the caller never meets it as a record.
        for (const SyncRecord &record : std::as_const(records)) {
            const SyncRef ref{record.name, record.zone};
            if (isTombstone(record)) {
                m_fetchedChanged.remove(ref);
                m_fetchedDeleted.insert(ref);
            } else {
                m_fetchedDeleted.remove(ref);
                m_fetchedChanged.insert(ref, record);
            }
        }
        for (const SyncRef &ref : std::as_const(deletions)) {
            m_fetchedChanged.remove(ref);
            m_fetchedDeleted.insert(ref);
        }
        idle = !m_isFetching;
        m_fetchMoved.notify_all();
    }
    const qsizetype count = records.size() + deletions.size();
    if (idle && count > 0) {
        // The changes stay in the tables; the event only asks the listener to call fetch(), which
        // hands them out.
        syncLog(u"received %1 changes in the background"_s.arg(count));
        tell(CloudKitTransportEvent::remoteChangesAvailable);
    }
}

// MARK: - Send

SyncSendResult CloudKitTransport::send(const QList<SyncRecord> &records, const QList<SyncDelete> &deletes)
{
    SyncSendResult result;
    QList<Work> own, shared;
    const auto place = [&](Work work) {
        const QString zone = zoneOf(work);
        if (!isPlaceableKey(zone)) {
            // Such a key would land in the own zone under another name.
            result.failed.insert({nameOf(work), zone}, SyncError::other(u"the zone key is not one of a zone: "_s + zone));
            return;
        }
        (isOwnKey(zone) ? own : shared).append(std::move(work));
    };
    for (const SyncRecord &record : records) place(record);
    for (const SyncDelete &deletion : deletes) place(deletion);

    const auto take = [&](const WorkResult &part) {
        result.saved += part.saved;
        result.deleted += part.deleted;
        for (auto it = part.failed.cbegin(); it != part.failed.cend(); ++it) result.failed.insert(it.key(), it.value());
    };
    // A part that fails as a whole fails its items, unless nothing at all
    // came back: then the send fails.
    const auto run = [&](const QList<Work> &items, Database database, const std::function<void()> &prepare) {
        if (items.isEmpty()) return;
        try {
            if (prepare) prepare();
            take(sendWork(items, database));
        } catch (const std::exception &error) {
            // Answers of the earlier part must not be lost in an exception: if the private part
            // saved 3 records and the shared part then fails, the result keeps the 3 and lists the
            // shared items as failed.
            if (result.saved.isEmpty() && result.deleted.isEmpty() && result.failed.isEmpty()) throw;
            const SyncError mapped = syncError(error);
            for (const Work &work : items) result.failed.insert({nameOf(work), zoneOf(work)}, mapped);
        }
    };
    // Zones have to exist before records go into them. This runs only when there is own work, so a
    // send for other users' folders alone creates nothing. The shared part has no such step, as
    // those zones belong to someone else.
    run(own, Database::Private, [&] {
        ensureDefaultZone();
        QSet<QString> keys;
        for (const Work &work : std::as_const(own)) keys.insert(zoneOf(work));
        ensureSharedFolderZones(keys);
    });
    run(shared, Database::Shared, {});
    return result;
}

void CloudKitTransport::halveBatchSizeLocked()
{
    // Goes 9, 4, 2, 1 and stays at 1. The size is a member, so later sends begin with the reduced
    // value instead of meeting the same refusal again.
    m_effectiveBatchSize = m_effectiveBatchSize < 2 ? 1 : m_effectiveBatchSize / 2;
    syncLog(u"limitExceeded: batch size now "_s + QString::number(m_effectiveBatchSize));
}

// Works through the items batch by batch, putting those that need another try back at the front of
// `remaining`. The loop ends because a retry either halves the batch size, which stops at 1, or
// uses up the single attempt to create the zones again. It throws only while no item has an answer
// yet.
CloudKitTransport::WorkResult CloudKitTransport::sendWork(const QList<Work> &items, Database database)
{
    const std::shared_ptr<CkSyncEngine> engine = this->engine(database);
    WorkResult result;
    QList<Work> remaining = items;
    bool recreated = false;
    const auto failAll = [&](const QList<Work> &works, const SyncError &error) {
        for (const Work &work : works) result.failed.insert({nameOf(work), zoneOf(work)}, error);
    };
    while (!remaining.isEmpty()) {
        int size = 1;
        {
            std::lock_guard guard(m_lock);
            // Read anew for each batch, since a refusal in the previous round or another send may
            // have halved it.
            size = std::max(1, m_effectiveBatchSize);
        }
        const QList<Work> batch = remaining.mid(0, size);
        remaining.remove(0, batch.size());
        BatchOutcome outcome;
        try {
            outcome = sendWorkBatch(batch, *engine);
        } catch (const CkError &error) {
            // The whole request was refused as too large, so nothing of it was taken and the full
            // batch goes again. With size 8 and 10 items: 8 are refused, the size becomes 4, and
            // the items go as 4, 4 and 2.
            if (error.code() == RecordCode::limitExceeded && size >= 2) {
                {
                    std::lock_guard guard(m_lock);
                    halveBatchSizeLocked();
                }
                remaining = batch + remaining;
                continue;
            }
            if (result.empty()) throw SyncFailure(syncError(error));
            // What went before stays answered; the rest fails with the error.
            failAll(batch + remaining, syncError(error));
            break;
        } catch (const std::exception &error) {
            if (result.empty()) throw;
            failAll(batch + remaining, syncError(error));
            break;
        }
        result.saved += outcome.saved;
        result.deleted += outcome.deleted;
        for (auto it = outcome.failed.cbegin(); it != outcome.failed.cend(); ++it) result.failed.insert(it.key(), it.value());
        // Only items refused for a missing zone or for size come back in `retry`; the rest of the
        // batch has its final answer.
        if (outcome.retry.isEmpty()) continue;
        if (outcome.zoneMissing) {
            // The zones are created again once per call. If they are missing a second time, or
            // belong to another user, the items fail with ZoneNotFound and the following batches
            // still get their turn.
            if (recreated || database == Database::Shared) {
                failAll(outcome.retry, SyncError::of(SyncError::Kind::ZoneNotFound));
                continue;
            }
            {
                std::lock_guard guard(m_lock);
                // ensureDefaultZone and ensureSharedFolderZones skip zones they believe ready.
                // These marks must be cleared first, or the two calls below would do nothing.
                m_zoneReady = false;
            }
            saveZoneReady(false);
            {
                std::lock_guard guard(m_lock);
                m_readyZones.clear();
            }
            try {
                ensureDefaultZone();
                QSet<QString> keys;
                for (const Work &work : std::as_const(outcome.retry)) keys.insert(zoneOf(work));
                ensureSharedFolderZones(keys);
            } catch (const std::exception &error) {
                if (result.empty()) throw;
                failAll(outcome.retry + remaining, syncError(error));
                break;
            }
            remaining = outcome.retry + remaining;
            // A lone record that is too large, starting at size 8, goes round at 8, 4 and 2 and
            // fails here at 1.
            recreated = true;
        } else if (size < 2) {
            // Too large even alone: this item fails rather than going round again.
            failAll(outcome.retry, syncError(CkError(RecordCode::limitExceeded, u"the record is too large to send"_s)));
        } else {
            {
                std::lock_guard guard(m_lock);
                halveBatchSizeLocked();
            }
            remaining = outcome.retry + remaining;
        }
    }

    QString line = u"send: %1 saved, %2 deleted"_s.arg(result.saved.size()).arg(result.deleted.size());
    if (!result.failed.isEmpty()) {
        // A set, so a hundred items with the same failure put its text into the log line once, cut
        // to 40 characters.
        QSet<QString> texts;
        for (const SyncError &error : std::as_const(result.failed)) texts.insert(error.text().left(40));
        line += u", %1 failed (%2)"_s.arg(result.failed.size()).arg(texts.values().join(u", "_s));
    }
    syncLog(line);
    return result;
}

// Sends one batch in up to two rounds. The first saves records and tombstones and makes the plain
// deletions; the second deletes the records whose tombstone is in place and repeats saves that met
// a tombstone. Items that need a new zone or a smaller batch are returned in `retry` for sendWork
// to handle; the others get an answer in saved, deleted or failed.
CloudKitTransport::BatchOutcome CloudKitTransport::sendWorkBatch(const QList<Work> &batch, CkSyncEngine &engine)
{
    QHash<CkRecordID, CkRecord> toSend;
    QHash<CkRecordID, SyncDelete> tombstones;
    QHash<CkRecordID, SyncDelete> plain;
    QHash<CkRecordID, Work> byID;
    QList<CkRecordID> order;
    QStringList files;
    BatchOutcome outcome;
    const auto removeFiles = [&] {
        for (const QString &file : std::as_const(files)) QFile::remove(file);
    };
    // Removes the asset files on return and on exceptions alike. It has to wait for the end of the
    // method, because a save repeated in the second round reads the same files again. Being
    // declared after `files`, it is destroyed before that list.
    struct FileGuard {
        std::function<void()> run;
        ~FileGuard() { run(); }
    } guardFiles{removeFiles};

    for (const Work &work : batch) {
        const CkRecordZoneID zone = zoneID(zoneOf(work));
        if (const auto *deletion = std::get_if<SyncDelete>(&work)) {
            const CkRecordID id{deletion->name, zone};
            byID.insert(id, work);
            order.append(id);
            // A deletion without a tombstone goes out as a plain delete in the first round and has
            // no second step.
            if (auto tombstone = makeTombstone(*deletion, zone)) {
                toSend.insert(id, *tombstone);
                tombstones.insert(id, *deletion);
            } else {
                plain.insert(id, *deletion);
            }
        } else {
            const SyncRecord &record = std::get<SyncRecord>(work);
            std::optional<QString> file;
            CkRecord made;
            try {
                made = makeCKRecord(record, zone, *m_assets, &file);
            } catch (const SyncFailure &failure) {
                // Not sent without its bytes: the row stays pending.
                outcome.failed.insert({record.name, record.zone}, failure.error());
                continue;
            }
            if (file) files.append(*file);
            // Reached only by records that could be built. One whose asset could not be written
            // already has its failure and must not enter `order`, or it would be reported again as
            // unanswered.
            byID.insert(made.recordID(), work);
            order.append(made.recordID());
            toSend.insert(made.recordID(), made);
        }
    }
    // Gives back the name and zone key as the caller wrote them. refOf alone would turn the main
    // zone's key, if spelled out in full, into the empty key, and the caller could not match the
    // answer to its item.
    const auto refFor = [&](const CkRecordID &id) {
        const auto it = byID.constFind(id);
        return it == byID.cend() ? refOf(id) : SyncRef{nameOf(*it), zoneOf(*it)};
    };

    // A refusal carries the server's version; it comes back as a record.
    const auto changedError = [&](const CkError &error) {
        if (!error.serverRecord()) return SyncError::other(u"serverRecordChanged without a server record"_s);
        std::optional<SyncError> mapped;
        try {
            mapped = SyncError::serverRecordChanged(makeSyncRecord(*error.serverRecord()));
        } catch (const SyncFailure &failure) {
            mapped = failure.error();
        }
        // The server's copy of the record has been read or refused by now, so its downloaded files
        // are no longer needed.
        dropFetchedAssets(*error.serverRecord(), m_assets->path());
        return *mapped;
    };

    IdSet plainIDs(plain.keyBegin(), plain.keyEnd());
    const BatchResult first = sendBatch(toSend, plainIDs, engine);
    IdSet deleteNext;
    // The tombstone each deletion follows: a change saved over it meanwhile
    // (another device's edit wins over the deletion) must stay.
    QHash<CkRecordID, QString> tombstoneTags;
    // Queues the second step of a deletion. With a tag, the delete applies only to the tombstone
    // that carries it; without one, it is sent with no condition.
    const auto deleteAfter = [&](const CkRecordID &id, const std::optional<QString> &tag) {
        deleteNext.insert(id);
        if (tag) tombstoneTags.insert(id, *tag);
    };
    // Saves that met a deletion's tombstone: they go again over it.
    QHash<CkRecordID, CkRecord> saveNext;
    QSet<CkRecordID> answered;
    // In the order of the batch, so the caller meets its records as it sent them.
    for (const CkRecordID &id : std::as_const(order)) {
        if (const auto it = first.saved.constFind(id); it != first.saved.cend()) {
            answered.insert(id);
            // A saved tombstone is only half of a deletion, so nothing is reported yet: the answer
            // comes from the second round.
            if (tombstones.contains(id)) {
                deleteAfter(id, it.value().recordChangeTag());
                continue;
            }
            try {
                outcome.saved.append(makeSyncRecord(it.value()));
            } catch (const SyncFailure &failure) {
                // The server has the record, but its returned form could not be read. Reported as
                // failed, it is not taken for done with half its content.
                outcome.failed.insert(refFor(id), failure.error());
            }
        } else if (first.deleted.contains(id)) {
            answered.insert(id);
            outcome.deleted.append(refFor(id));
        }
    }
    for (auto it = first.failed.cbegin(); it != first.failed.cend(); ++it) {
        const CkRecordID &id = it.key();
        const CkError &error = it.value();
        if (!byID.contains(id)) continue;
        answered.insert(id);
        const SyncRef ref = refFor(id);
        std::optional<SyncError> mapped;
        // These cases settle what the item's answer means for the app. 26 and 28 note the missing
        // zone and fall through to 27, which puts the item into `retry`; without zoneMissing,
        // sendWork takes a retry as a batch that was too large.
        switch (error.code()) {
        case 10: mapped = SyncError::of(SyncError::Kind::PermissionFailure); break;
        case 11: mapped = SyncError::of(SyncError::Kind::UnknownItem); break;
        case 14: mapped = changedError(error); break;
        case 22: mapped = SyncError::of(SyncError::Kind::NetworkUnavailable); break;
        case 26:
        case 28:
            outcome.zoneMissing = true;
            [[fallthrough]];
        case 27: outcome.retry.append(byID.value(id)); continue;
        default: mapped = syncError(error);
        }
        const bool isTomb = tombstones.contains(id);
        if (mapped->kind == SyncError::Kind::ServerRecordChanged && mapped->serverRecord
            && isTombstone(*mapped->serverRecord)) {
            if (isTomb) {
                deleteAfter(id, error.serverRecord()->recordChangeTag()); // already a tombstone on the server
                continue;
            }
            if (!plain.contains(id)) {
                // Deleted elsewhere while this device changed the record: the
                // change wins. A tombstone has no version to merge with, and
                // sent again unchanged it would be refused for ever.
                CkRecord again = toSend.value(id);
                // With the tag of the server's tombstone the save counts as based on the current
                // version and is accepted over it. The fields stay those of this device.
                again.setRecordChangeTag(error.serverRecord()->recordChangeTag());
                saveNext.insert(id, again);
                continue;
            }
        }
        // The record to delete is already gone from the server, which is what the caller wanted. A
        // save that meets the same answer fails instead, so the caller learns of it.
        if ((isTomb || plain.contains(id)) && mapped->kind == SyncError::Kind::UnknownItem) {
            outcome.deleted.append(ref);
            continue;
        }
        if (mapped->kind == SyncError::Kind::QuotaExceeded) tell(CloudKitTransportEvent::quotaExceeded);
        outcome.failed.insert(ref, *mapped);
    }

    if (!deleteNext.isEmpty() || !saveNext.isEmpty()) {
        // tombstoneTags goes along so that an edit made between the two rounds causes a refusal
        // with 14 instead of being erased.
        const BatchResult second = sendBatch(saveNext, deleteNext, engine, tombstoneTags);
        for (auto it = second.saved.cbegin(); it != second.saved.cend(); ++it) {
            if (!saveNext.contains(it.key())) continue;
            try {
                outcome.saved.append(makeSyncRecord(it.value()));
            } catch (const SyncFailure &failure) {
                outcome.failed.insert(refFor(it.key()), failure.error());
            }
        }
        for (const CkRecordID &id : second.deleted) outcome.deleted.append(refFor(id));
        for (auto it = second.failed.cbegin(); it != second.failed.cend(); ++it) {
            const int code = it.value().code();
            // Starts from UnknownItem, which is what 11 means here; other codes replace it.
            // Missing zones and size limits are not retried in this round: they fail as
            // NetworkUnavailable.
            SyncError mapped = SyncError::of(SyncError::Kind::UnknownItem);
            if (code == 10) mapped = SyncError::of(SyncError::Kind::PermissionFailure);
            else if (code == 22 || code == 26 || code == 27 || code == 28)
                mapped = SyncError::of(SyncError::Kind::NetworkUnavailable);
            else if (code == 14) mapped = changedError(it.value());
            else if (code != 11) mapped = syncError(it.value());
            // A record gone by now counts as deleted; a save must learn it.
            if (mapped.kind == SyncError::Kind::UnknownItem && !saveNext.contains(it.key()))
                outcome.deleted.append(refFor(it.key()));
            else outcome.failed.insert(refFor(it.key()), mapped);
        }
        // A tombstone saved whose deletion got no answer is not done, nor a
        // save sent again that got none.
        const auto unanswered = [&](const CkRecordID &id) {
            if (!second.saved.contains(id) && !second.deleted.contains(id) && !second.failed.contains(id))
                outcome.failed.insert(refFor(id), SyncError::of(SyncError::Kind::NetworkUnavailable));
        };
        for (const CkRecordID &id : deleteNext) unanswered(id);
        for (auto it = saveNext.keyBegin(); it != saveNext.keyEnd(); ++it) unanswered(*it);
    }
    // Every item gets an answer: one the service never answered is not done.
    for (const CkRecordID &id : std::as_const(order))
        if (!answered.contains(id))
            outcome.failed.insert(refFor(id), SyncError::of(SyncError::Kind::NetworkUnavailable));
    return outcome;
}

// Hands one set of saves and deletions to the engine, waits for sendChanges and collects the
// answers by record ID. The records reach the engine by a detour: they lie in m_outgoing until the
// engine asks nextRecordZoneChangeBatch for them. It throws only if nothing was answered; an ID
// missing from the result got no answer.
CloudKitTransport::BatchResult CloudKitTransport::sendBatch(const QHash<CkRecordID, CkRecord> &saves,
                                                            const IdSet &deletes, CkSyncEngine &engine,
                                                            const QHash<CkRecordID, QString> &deleteTags)
{
    BatchResult result;
    IdSet ids = deletes;
    for (auto it = saves.keyBegin(); it != saves.keyEnd(); ++it) ids.insert(*it);
    if (ids.isEmpty()) return result;
    {
        std::lock_guard guard(m_lock);
        for (auto it = saves.cbegin(); it != saves.cend(); ++it) m_outgoing.insert(it.key(), it.value());
        for (const CkRecordID &id : deletes) {
            if (const auto tag = deleteTags.constFind(id); tag != deleteTags.cend())
                m_outgoingDeleteTags.insert(id, tag.value());
            else m_outgoingDeleteTags.remove(id);
        }
        // Old answers for these IDs have to go before sending, or a result of an earlier send
        // could pass for the answer to this one.
        for (const CkRecordID &id : std::as_const(ids)) {
            m_savedResults.remove(id);
            m_failedSaves.remove(id);
            m_deletedResults.remove(id);
            m_failedDeletes.remove(id);
        }
    }
    QList<CkSyncEngine::PendingRecordZoneChange> changes;
    for (auto it = saves.keyBegin(); it != saves.keyEnd(); ++it)
        changes.append({CkSyncEngine::PendingRecordZoneChange::Kind::saveRecord, *it});
    for (const CkRecordID &id : deletes) changes.append({CkSyncEngine::PendingRecordZoneChange::Kind::deleteRecord, id});
    engine.state().add(changes);

    std::exception_ptr failure;
    try {
        engine.sendChanges(ids.values());
    } catch (...) {
        // Kept, not handled at once: part of the batch may have been answered before the error,
        // and those answers must be collected and the tables cleaned first.
        failure = std::current_exception();
    }
    {
        std::lock_guard guard(m_lock);
        for (const CkRecordID &id : std::as_const(ids)) {
            if (const auto it = m_savedResults.find(id); it != m_savedResults.end()) {
                result.saved.insert(id, it.value());
                m_savedResults.erase(it);
            }
            if (const auto it = m_failedSaves.find(id); it != m_failedSaves.end()) {
                result.failed.insert(id, it.value().second);
                m_failedSaves.erase(it);
            }
            if (m_deletedResults.remove(id)) result.deleted.insert(id);
            if (const auto it = m_failedDeletes.find(id); it != m_failedDeletes.end()) {
                result.failed.insert(id, it.value());
                m_failedDeletes.erase(it);
            }
            m_outgoing.remove(id);
            m_outgoingDeleteTags.remove(id);
        }
    }
    // Changes the engine did not get through would otherwise be sent later on its own account,
    // after the caller was told they failed. Repeating them is up to the caller.
    QList<CkSyncEngine::PendingRecordZoneChange> leftover;
    for (const auto &change : engine.state().pendingRecordZoneChanges())
        if (ids.contains(change.recordID)) leftover.append(change);
    engine.state().remove(leftover);

    if (!failure) return result;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        if (!result.saved.isEmpty() || !result.deleted.isEmpty() || !result.failed.isEmpty()) {
            // The rest got no answer: each fails with the send's error, so
            // a lost reply never passes for a success.
            const CkError unanswered = asCkError(error);
            for (const CkRecordID &id : std::as_const(ids))
                if (!result.saved.contains(id) && !result.deleted.contains(id) && !result.failed.contains(id))
                    result.failed.insert(id, unanswered);
            return result;
        }
        syncLog(u"send failed: "_s + errorText(error));
        // Passed on as a CkError, because sendWork looks for this code to halve the batch. Other
        // errors leave as SyncFailure.
        if (const auto *ck = dynamic_cast<const CkError *>(&error); ck && ck->code() == RecordCode::limitExceeded)
            throw *ck;
        throw SyncFailure(syncError(error));
    }
}

std::optional<CkSyncEngine::RecordZoneChangeBatch> CloudKitTransport::nextRecordZoneChangeBatch(
    const CkSyncEngine::SendContext &context, CkSyncEngine &engine)
{
    // Called by an engine while it sends. Copying the tables keeps the lock short, and the
    // engine's own state is then changed without holding it.
    QHash<CkRecordID, CkRecord> outgoing;
    QHash<CkRecordID, QString> deleteTags;
    {
        std::lock_guard guard(m_lock);
        outgoing = m_outgoing;
        deleteTags = m_outgoingDeleteTags;
    }
    CkSyncEngine::RecordZoneChangeBatch batch;
    QList<CkSyncEngine::PendingRecordZoneChange> stale;
    for (const auto &change : context.pending) {
        // Deletions need no stored record and go as they are; the tag is added only where
        // sendBatch set one.
        if (change.kind == CkSyncEngine::PendingRecordZoneChange::Kind::deleteRecord) {
            batch.recordIDsToDelete.append(change.recordID);
            if (const auto tag = deleteTags.constFind(change.recordID); tag != deleteTags.cend())
                batch.deletionTags.insert(change.recordID, tag.value());
        } else if (const auto it = outgoing.constFind(change.recordID); it != outgoing.cend()) {
            batch.recordsToSave.append(it.value());
        } else {
            stale.append(change);
        }
    }
    // A queued save without its record is dropped rather than failed.
    if (!stale.isEmpty()) engine.state().remove(stale);
    // nullopt tells the engine there is nothing to send, which an empty batch would not say
    // clearly.
    if (batch.recordsToSave.isEmpty() && batch.recordIDsToDelete.isEmpty()) return std::nullopt;
    return batch;
}

// MARK: - Shares

CkShare CloudKitTransport::createShare(const QString &zoneKey, const QString &title)
{
    // The zone must exist before it can be shared. It is noted as ready, so the next send does not
    // create it again. An existing share is returned as it is, so calling this twice does not save
    // a second one, and the title passed then has no effect.
    const CkRecordZoneID zone = zoneID(zoneKey);
    const auto database = container()->privateCloudDatabase();
    database->modifyRecordZones({zone}, {});
    {
        std::lock_guard guard(m_lock);
        m_readyZones.insert(zone);
    }
    if (auto found = existingShare(zoneKey)) return *found;
    try {
        return database->saveShare(zone, title);
    } catch (const CkError &error) {
        syncLog(u"saving the share failed: "_s + error.description());
        throw;
    }
}

std::optional<CkShare> CloudKitTransport::existingShare(const QString &zoneKey)
{
    const auto made = container();
    const auto database = isOwnKey(zoneKey) ? made->privateCloudDatabase() : made->sharedCloudDatabase();
    try {
        return database->share(zoneID(zoneKey));
    } catch (const CkError &error) {
        // A missing share and a missing zone both mean there is none. Other errors are thrown, so
        // callers never take an unreachable server for an ended share.
        if (error.code() == RecordCode::unknownItem || error.code() == RecordCode::zoneNotFound) return std::nullopt;
        throw;
    }
}

void CloudKitTransport::deleteShare(const QString &zoneKey)
{
    // The database decides the meaning: the private one holds the user's own share, while in the
    // shared one it concerns a folder of someone else.
    const auto made = container();
    const auto database = isOwnKey(zoneKey) ? made->privateCloudDatabase() : made->sharedCloudDatabase();
    database->deleteShare(zoneID(zoneKey));
}

std::pair<QString, QString> CloudKitTransport::acceptShare(const CkShareMetadata &metadata)
{
    const CkShareMetadata accepted = container()->accept(metadata);
    // The share record is preferred for zone and title. If the service sent none, the metadata's
    // own values serve.
    const CkRecordZoneID zone = accepted.share ? accepted.share->record.recordID().zoneID : accepted.zoneID;
    QString title = accepted.share ? accepted.share->title : accepted.title;
    if (title.isEmpty()) title = u"Shared Folder"_s;
    return {zoneKey(zone), title};
}

QString CloudKitTransport::invite(const QString &zoneKey, const QString &userName, bool readWrite)
{
    // Goes through the private database without a test, so it fits only folders the user owns.
    return container()->privateCloudDatabase()->invite(
        zoneID(zoneKey), userName,
        readWrite ? CkShareParticipant::Permission::readWrite : CkShareParticipant::Permission::readOnly);
}

void CloudKitTransport::removeParticipant(const QString &zoneKey, const QString &userName)
{
    container()->privateCloudDatabase()->removeParticipant(zoneID(zoneKey), userName);
}

void CloudKitTransport::setParticipantPermission(const QString &zoneKey, const QString &userName, bool readWrite)
{
    container()->privateCloudDatabase()->setParticipantPermission(
        zoneID(zoneKey), userName,
        readWrite ? CkShareParticipant::Permission::readWrite : CkShareParticipant::Permission::readOnly);
}

// Moves the members of one shared folder to another and then ends the first share. The old share
// goes last: if an invitation fails, it is still there with its members, and a repeated call goes
// on from that point.
void CloudKitTransport::releaseShare(const QString &droppedZone, const QString &keptZone, const QString &keptTitle)
{
    const auto dropped = existingShare(droppedZone);
    if (!dropped) return; // ended already, by this user's other device
    QList<CkShareParticipant> members;
    // The owner already has the kept folder, and removed members are not brought back. People who
    // were invited but have not accepted are carried over.
    for (const CkShareParticipant &participant : dropped->participants)
        if (!participant.isOwner && participant.acceptanceStatus != CkShareParticipant::AcceptanceStatus::removed)
            members.append(participant);
    if (!members.isEmpty()) {
        const CkShare kept = createShare(keptZone, keptTitle);
        for (const CkShareParticipant &member : std::as_const(members)) {
            // Members found in the kept share are skipped, so a repeated call does not invite them
            // again or change their permission.
            const bool there = std::any_of(kept.participants.cbegin(), kept.participants.cend(),
                                           [&](const CkShareParticipant &p) { return p.userName == member.userName; });
            if (there) continue;
            try {
                // The address goes nowhere: the owner hands it on from the
                // sharing dialog, where the member shows as invited.
                invite(keptZone, member.userName,
                       member.permission == CkShareParticipant::Permission::readWrite);
            } catch (const CkError &error) {
                // A user the server no longer knows stays out; a server out
                // of reach fails the release, which comes again.
                if (error.code() != RecordCode::unknownItem && error.code() != RecordCode::invalidArguments) throw;
                syncLog(u"inviting a member of a merged folder failed: "_s + error.description());
            }
        }
    }
    endShare(droppedZone);
}

void CloudKitTransport::endShare(const QString &zone)
{
    // Another user's zone would be left, not ended.
    if (!isOwnKey(zone)) return;
    // A share or zone that is already gone counts as ended, so the call can be repeated after a
    // lost reply.
    try {
        deleteShare(zone);
    } catch (const CkError &error) {
        if (error.code() != RecordCode::unknownItem && error.code() != RecordCode::zoneNotFound) throw;
    }
}

// MARK: - Record mapping

namespace {

CkValue ckValue(const SyncValue &value)
{
    return std::visit(
        [](const auto &v) -> CkValue {
            using T = std::decay_t<decltype(v)>;
            // A flag travels as the number 0 or 1, as the other devices write it.
            if constexpr (std::is_same_v<T, bool>) return qint64(v ? 1 : 0);
            else return v;
        },
        value.payload());
}

} // namespace

// Builds the CloudKit record for an app record. Starting from the stored system fields keeps the
// change tag, by which the server notices a version this device has not seen. Large bodies and
// file data are written as files in the asset folder; the caller deletes the one whose path it
// gets in `assetFile`. A file that cannot be written throws SyncFailure.
CkRecord CloudKitTransport::makeCKRecord(const SyncRecord &record, const CkRecordZoneID &zoneID,
                                         const CkAssetFolder &assets, std::optional<QString> *assetFile)
{
    if (assetFile) assetFile->reset();
    std::optional<CkRecord> base;
    if (record.systemFields) {
        // System fields are used only if name and zone match. Those of a record that has moved to
        // another zone would address the old place, so it goes as a new record instead.
        auto restored = CkRecord::fromSystemFields(*record.systemFields);
        if (restored && restored->recordID().recordName == record.name && restored->recordID().zoneID == zoneID)
            base = std::move(restored);
    }
    CkRecord result = base ? *base : CkRecord(record.type, {record.name, zoneID});
    const auto writeAsset = [&](const QByteArray &bytes, const QString &suffix) {
        try {
            const QString path = assets.write(bytes, suffix);
            if (assetFile) *assetFile = path;
            return path;
        } catch (const std::exception &error) {
            const QString reason = u"couldn't write asset file: "_s + errorText(error);
            syncLog(reason);
            throw SyncFailure(SyncError::other(reason));
        }
    };
    for (auto it = record.fields.cbegin(); it != record.fields.cend(); ++it) {
        const QString &name = it.key();
        const SyncValue &value = it.value();
        if (name == u"file"_s && value.kind() == SyncValue::Kind::Data) {
            result.setValue(fileAssetKey, CkAsset{writeAsset(std::get<QByteArray>(value.payload()), {})});
            continue;
        }
        if (name == u"body"_s && value.kind() == SyncValue::Kind::String) {
            const QByteArray utf8 = std::get<QString>(value.payload()).toUtf8();
            // Measured in UTF-8 bytes, not characters: 1000 letters "é" count as 2000. A body of
            // exactly the limit still stays inline.
            if (utf8.size() > bodyInlineLimit) {
                result.setValue(bodyAssetKey, CkAsset{writeAsset(utf8, u".txt"_s)});
                // makeSyncRecord prefers the inline body over the asset, so an old inline text
                // left here would hide the new one on other devices.
                result.setEncryptedValue(name, std::nullopt);
                continue;
            }
        }
        // The reverse case: a body that became short again takes its old asset off the record.
        if (name == u"body"_s) result.setValue(bodyAssetKey, std::nullopt);
        if (encryptedKeys.contains(name)) result.setEncryptedValue(name, ckValue(value));
        else result.setValue(name, ckValue(value));
    }
    return result;
}

// Builds a record whose only field written here is the deletion flag. The system fields of the
// deletion pass through makeCKRecord, so the tombstone carries the version this device last saw.
// On nullopt, sendWorkBatch sends a plain deletion.
std::optional<CkRecord> CloudKitTransport::makeTombstone(const SyncDelete &deletion, const CkRecordZoneID &zoneID)
{
    const SyncRecord record(deletion.name, std::nullopt, {{tombstoneKey, SyncValue::boolean(true)}}, deletion.changeTag,
                            deletion.systemFields, deletion.zone);
    // This field set writes no file.
    const CkAssetFolder none{QString()};
    CkRecord made = makeCKRecord(record, zoneID, none, nullptr);
    // Without a version seen, the tombstone goes as a new record: a version
    // the server holds meets it (14 with that record) instead of being
    // erased unseen.
    if (!made.recordChangeTag() && made.recordType().isEmpty()) return std::nullopt;
    return made;
}

std::optional<SyncValue> CloudKitTransport::syncValue(const CkValue &value, const QString &name)
{
    // The name decides how a number is read: 1 under isTrashed becomes true, 1 under a name
    // outside boolKeys stays the integer 1. Types with no match here, such as assets, give
    // nullopt, and makeSyncRecord leaves the field out.
    const bool flag = boolKeys.contains(name);
    return std::visit(
        [&](const auto &v) -> std::optional<SyncValue> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, QString>) return SyncValue::string(v);
            else if constexpr (std::is_same_v<T, QDateTime>) return SyncValue::date(v);
            else if constexpr (std::is_same_v<T, QByteArray>) return SyncValue::data(v);
            else if constexpr (std::is_same_v<T, qint64>)
                return flag ? SyncValue::boolean(v != 0) : SyncValue::integer(v);
            else if constexpr (std::is_same_v<T, double>)
                return flag ? SyncValue::boolean(v != 0) : SyncValue::real(v);
            else if constexpr (std::is_same_v<T, bool>)
                return flag ? SyncValue::boolean(v) : SyncValue::integer(v ? 1 : 0);
            else return std::nullopt;
        },
        value);
}

bool CloudKitTransport::isTombstone(const SyncRecord &record)
{
    const auto value = record.field(tombstoneKey);
    if (!value) return false;
    // syncValue turns the flag into a boolean; the integer form is accepted as well. Another type,
    // or no such field, means the record is a live one.
    if (value->kind() == SyncValue::Kind::Bool) return std::get<bool>(value->payload());
    if (value->kind() == SyncValue::Kind::Int) return std::get<qint64>(value->payload()) != 0;
    return false;
}

// Turns a CloudKit record into the app's form, the reverse of makeCKRecord. Assets are read into
// memory here, so their files can be deleted afterwards. An asset that is named but cannot be read
// throws SyncFailure, so that a note without its body is not taken for an empty one.
SyncRecord CloudKitTransport::makeSyncRecord(const CkRecord &record)
{
    QMap<QString, SyncValue> fields;
    for (const QString &name : record.allKeys()) {
        if (name == bodyAssetKey || name == fileAssetKey) continue;
        if (const auto value = record.value(name))
            if (auto converted = syncValue(*value, name)) fields.insert(name, *converted);
    }
    // Read after the plain fields, so an encrypted value replaces a plain one of the same name.
    for (const QString &name : encryptedKeys)
        if (const auto value = record.encryptedValue(name))
            if (auto converted = syncValue(*value, name)) fields.insert(name, *converted);
    const auto readAsset = [&](const QString &key) -> std::optional<QByteArray> {
        const auto value = record.value(key);
        if (!value) return std::nullopt;
        const CkAsset *asset = std::get_if<CkAsset>(&*value);
        // No asset and an asset without a path both mean there is nothing to read, which is no
        // error. Only a path whose file cannot be read is one.
        if (!asset || asset->fileURL.isEmpty()) return std::nullopt;
        auto bytes = FileIO::readRegularFile(asset->fileURL, maxAssetBytes);
        if (!bytes) {
            const QString line = (key == fileAssetKey ? u"image asset for "_s : u"asset for "_s)
                                 + record.recordID().recordName + u" unreadable"_s;
            syncLog(line);
            // Fetched again later rather than taken without its bytes.
            throw SyncFailure(SyncError::other(line));
        }
        return bytes;
    };
    // An inline body wins, and the asset is then not even read.
    if (!fields.contains(u"body"_s))
        if (const auto bytes = readAsset(bodyAssetKey)) fields.insert(u"body"_s, SyncValue::string(QString::fromUtf8(*bytes)));
    if (const auto bytes = readAsset(fileAssetKey)) fields.insert(u"file"_s, SyncValue::data(*bytes));
    return SyncRecord(record.recordID().recordName, record.recordType(), fields, record.recordChangeTag(),
                      record.encodeSystemFields(), zoneKey(record.recordID().zoneID));
}

std::optional<QString> CloudKitTransport::participantName(const CkShareParticipant &participant)
{
    if (participant.userName.isEmpty()) return std::nullopt;
    return participant.userName;
}

// Presents a share as an ordinary record of type Share, so it travels through the same tables as
// the notes. It carries no system fields and is meant for reading only: title, the user's
// permission and the names of the others.
SyncRecord CloudKitTransport::makeShareRecord(const CkShare &share)
{
    QStringList names;
    for (const CkShareParticipant &participant : share.participants) {
        // The list shows the other people who take part: the user is left out, and so is anyone
        // who has not accepted or has no name.
        if (share.currentUserParticipant && participant == *share.currentUserParticipant) continue;
        if (participant.acceptanceStatus != CkShareParticipant::AcceptanceStatus::accepted) continue;
        if (const auto name = participantName(participant)) names.append(*name);
    }
    // Without an entry for the current user the permission is given as readWrite.
    const bool readOnly = share.currentUserParticipant
                          && share.currentUserParticipant->permission == CkShareParticipant::Permission::readOnly;
    QMap<QString, SyncValue> fields{
        {u"title"_s, SyncValue::string(share.title.isEmpty() ? u"Shared Folder"_s : share.title)},
        {u"permission"_s, SyncValue::string(readOnly ? u"readOnly"_s : u"readWrite"_s)},
        {u"participants"_s, SyncValue::string(names.join(u'\n'))},
    };
    // The names are joined by line breaks, so a reader splits the field at them; no participants
    // give an empty text.
    return SyncRecord(share.record.recordID().recordName, u"Share"_s, fields, share.record.recordChangeTag(),
                      std::nullopt, zoneKey(share.record.recordID().zoneID));
}

// MARK: - Errors and zones

const CkRecordZoneID &CloudKitTransport::defaultZoneID()
{
    static const CkRecordZoneID zone{SyncZone::defaultZoneName.toString(), currentUserOwner};
    return zone;
}

SyncError CloudKitTransport::syncError(const std::exception &error)
{
    // A SyncFailure already holds a mapped error and gives it back unchanged, so an error that
    // passes through several layers keeps its kind. A CkError is mapped by its code, and the rest
    // keep only their text.
    if (const auto *failure = dynamic_cast<const SyncFailure *>(&error)) return failure->error();
    if (const auto *ck = dynamic_cast<const CkError *>(&error)) return syncErrorForCode(ck->code(), ck->description());
    if (const auto *own = dynamic_cast<const Error *>(&error)) return SyncError::other(own->description());
    return SyncError::other(QString::fromUtf8(error.what()));
}

QString CloudKitTransport::zoneKey(const CkRecordZoneID &zoneID)
{
    // The main zone has the empty string as its key, and zoneID() turns that back into the same
    // zone. The gathered tables depend on this one spelling to find their records.
    if (zoneID == defaultZoneID()) return {};
    return SyncZone::key(zoneID.name, zoneID.owner);
}

CkRecordZoneID CloudKitTransport::zoneID(const QString &key)
{
    const auto parts = SyncZone::split(key);
    // A key that cannot be split also leads to the main zone. send() therefore refuses such keys
    // before they get here.
    if (key.isEmpty() || !parts) return defaultZoneID();
    return {parts->first, parts->second};
}

QList<CkRecordZoneID> CloudKitTransport::zoneIDs(const QList<QString> &keys)
{
    QList<CkRecordZoneID> ids;
    ids.reserve(keys.size());
    for (const QString &key : keys) ids.append(zoneID(key));
    return ids;
}

bool CloudKitTransport::isOwnSharedZone(const QString &key)
{
    // The main zone is left out because ensureDefaultZone takes care of it; what remains are the
    // folder zones this user shares with others.
    return !key.isEmpty() && SyncZone::isDefault(key);
}

QSet<QString> CloudKitTransport::ownedShareZoneKeys(const QSet<QString> &keys)
{
    QSet<QString> owned;
    for (const QString &key : keys)
        if (isOwnSharedZone(key)) owned.insert(key);
    return owned;
}

} // namespace wenk

/*
 * Keeps a record database in step through one job queue, whose worker thread runs fetches, sends
 * and delegate calls in turn. fetchChanges and sendChanges block until their job is done, while
 * automatic syncing posts jobs from State::add and from a detached thread that waits for news from
 * the server. One lock guards the state (token, account, pending changes), another the worker
 * (queue, flags, a second copy of the token), and the code never holds both at once. A fetched
 * page, a sent batch and an account change each end in a stateUpdate event carrying the state to
 * save.
 */
#include "Cloud/CkSyncEngine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <condition_variable>
#include <deque>
#include <future>
#include <thread>

using namespace Qt::StringLiterals;

namespace wenk {

// The engine's thread and its queue of jobs, shared with the long poll,
// which may outlive the engine by one wait and then finds it stopped.
struct CkSyncEngine::Worker {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    // Set when an automatic fetch is posted and cleared when its job starts, so at most one waits
    // in the queue however often news arrives. sendQueued does the same for automatic sends.
    bool fetchQueued = false;
    bool sendQueued = false;
    // A copy of the state's token under this lock, because the polling thread must not touch the
    // engine, which may be gone. Code that changes m_state.m_token has to change this too, or the
    // poll waits from an old position.
    QByteArray token; // for the long poll
    std::thread thread;
    // Written before the first job can be posted, and only read afterwards, by run().
    std::thread::id threadId;

    // Queues a job and returns at once. False means that the engine is stopping and the job was
    // not taken.
    bool post(std::function<void()> job)
    {
        {
            std::lock_guard guard(lock);
            if (stopping) return false;
            jobs.push_back(std::move(job));
        }
        wake.notify_all();
        return true;
    }

    void loop()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock guard(lock);
                // The condition is tested under the lock, which covers spurious wake-ups and a job
                // posted before the wait began.
                wake.wait(guard, [&] { return stopping || !jobs.empty(); });
                // Stopping comes before the queue, so the destructor waits for the job under way
                // and not for those behind it.
                if (stopping) return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            // Runs without the lock, since a job may itself post another. A job must catch its own
            // exceptions, as one that left this function would end the process.
            job();
        }
    }

    // Runs the job on the engine's thread and waits for it; its exception
    // comes back to the caller.
    void run(const std::function<void()> &job)
    {
        // A delegate may call fetchChanges or sendChanges from inside an event. Queueing that job
        // and waiting for it would block the very thread that has to run it, so it runs nested
        // instead.
        if (std::this_thread::get_id() == threadId) return job();
        // Shared because std::function needs a copyable callable and a promise can only be moved.
        auto done = std::make_shared<std::promise<void>>();
        const bool posted = post([job, done] {
            try {
                job();
                done->set_value();
            } catch (...) {
                done->set_exception(std::current_exception());
            }
        });
        if (!posted) throw CkError(20, u"The sync engine has stopped."_s);
        done->get_future().get();
    }
};

namespace {

// Writes each change as four strings, such as ["save", "r1", "Notes", "__defaultOwner__"]. The
// engine's constructor reads them back by position, so the two must change together.
QJsonArray recordChangesJson(const QList<CkSyncEngine::PendingRecordZoneChange> &changes)
{
    QJsonArray list;
    for (const auto &change : changes)
        list.append(QJsonArray{change.kind == CkSyncEngine::PendingRecordZoneChange::Kind::saveRecord ? u"save"_s : u"delete"_s,
                               change.recordID.recordName, change.recordID.zoneID.name, change.recordID.zoneID.owner});
    return list;
}

// Three strings for each zone change: the kind, the zone's name and its owner.
QJsonArray zoneChangesJson(const QList<CkSyncEngine::PendingDatabaseChange> &changes)
{
    QJsonArray list;
    for (const auto &change : changes)
        list.append(QJsonArray{change.kind == CkSyncEngine::PendingDatabaseChange::Kind::saveZone ? u"save"_s : u"delete"_s,
                               change.zoneID.name, change.zoneID.owner});
    return list;
}

// True when the array holds exactly count strings. The constructor relies on it before reading
// entries by index.
bool strings(const QJsonArray &array, int count)
{
    if (array.size() != count) return false;
    for (const QJsonValue &value : array)
        if (!value.isString()) return false;
    return true;
}

} // namespace

// Serialization

QJsonValue CkSyncEngine::StateSerialization::toJson() const
{
    return QJsonObject{{u"data"_s, QString::fromLatin1(data.toBase64())}};
}

std::optional<CkSyncEngine::StateSerialization> CkSyncEngine::StateSerialization::fromJson(const QJsonValue &json)
{
    const QJsonValue data = json.toObject().value(u"data"_s);
    // Strict on purpose of the format: {"data": "e30="} gives the two bytes {}, while a second
    // key, a non-string or faulty base64 gives nothing.
    if (!json.isObject() || json.toObject().size() != 1 || !data.isString()) return std::nullopt;
    const auto bytes = QByteArray::fromBase64Encoding(data.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes) return std::nullopt;
    return StateSerialization{*bytes};
}

CkSyncEngine::StateSerialization CkSyncEngine::serialization() const
{
    std::lock_guard guard(m_state.m_lock);
    // Latin-1 turns each token byte into one character and back, so the token survives the JSON
    // text unchanged. The lock makes token, user and both lists one consistent snapshot.
    const QJsonObject object{{u"token"_s, QString::fromLatin1(m_state.m_token)},
                             {u"user"_s, m_state.m_user},
                             {u"records"_s, recordChangesJson(m_state.m_records)},
                             {u"zones"_s, zoneChangesJson(m_state.m_zones)}};
    return {QJsonDocument(object).toJson(QJsonDocument::Compact)};
}

// State

void CkSyncEngine::State::add(const QList<PendingRecordZoneChange> &changes)
{
    std::function<void()> onAdd;
    {
        std::lock_guard guard(m_lock);
        // Changes are equal only when kind and ID both match, so a save and a delete of one record
        // can wait side by side.
        for (const auto &change : changes)
            if (!m_records.contains(change)) m_records.append(change);
        onAdd = m_onAdd;
    }
    // Called on a copy and after the lock is released, because the callback takes the worker's
    // lock. A non-empty list calls it even if all its changes were already waiting, so adding a
    // change again also prompts a new send.
    if (onAdd && !changes.isEmpty()) onAdd();
}

void CkSyncEngine::State::remove(const QList<PendingRecordZoneChange> &changes)
{
    std::lock_guard guard(m_lock);
    for (const auto &change : changes) m_records.removeAll(change);
}

QList<CkSyncEngine::PendingRecordZoneChange> CkSyncEngine::State::pendingRecordZoneChanges() const
{
    std::lock_guard guard(m_lock);
    return m_records;
}

void CkSyncEngine::State::add(const QList<PendingDatabaseChange> &changes)
{
    std::function<void()> onAdd;
    {
        std::lock_guard guard(m_lock);
        for (const auto &change : changes)
            if (!m_zones.contains(change)) m_zones.append(change);
        onAdd = m_onAdd;
    }
    if (onAdd && !changes.isEmpty()) onAdd();
}

void CkSyncEngine::State::remove(const QList<PendingDatabaseChange> &changes)
{
    std::lock_guard guard(m_lock);
    for (const auto &change : changes) m_zones.removeAll(change);
}

QList<CkSyncEngine::PendingDatabaseChange> CkSyncEngine::State::pendingDatabaseChanges() const
{
    std::lock_guard guard(m_lock);
    return m_zones;
}

// The engine

CkSyncEngine::CkSyncEngine(Configuration configuration)
    : m_configuration(std::move(configuration)), m_worker(std::make_shared<Worker>())
{
    if (m_configuration.stateSerialization) {
        // Bytes that are not a JSON object give an empty object here, and the engine then starts
        // with no token, no user and nothing pending.
        const QJsonObject object = QJsonDocument::fromJson(m_configuration.stateSerialization->data).object();
        m_state.m_token = object.value(u"token"_s).toString().toLatin1();
        m_state.m_user = object.value(u"user"_s).toString();
        for (const QJsonValue &item : object.value(u"records"_s).toArray()) {
            const QJsonArray entry = item.toArray();
            // An entry of another shape is skipped and the rest are still loaded.
            if (!strings(entry, 4)) continue;
            m_state.m_records.append({entry[0].toString() == u"save"_s ? PendingRecordZoneChange::Kind::saveRecord
                                                                        : PendingRecordZoneChange::Kind::deleteRecord,
                                      {entry[1].toString(), {entry[2].toString(), entry[3].toString()}}});
        }
        for (const QJsonValue &item : object.value(u"zones"_s).toArray()) {
            const QJsonArray entry = item.toArray();
            if (!strings(entry, 3)) continue;
            m_state.m_zones.append({entry[0].toString() == u"save"_s ? PendingDatabaseChange::Kind::saveZone
                                                                      : PendingDatabaseChange::Kind::deleteZone,
                                    {entry[1].toString(), entry[2].toString()}});
        }
    }
    m_worker->token = m_state.m_token;
    m_worker->thread = std::thread([worker = m_worker.get()] { worker->loop(); });
    m_worker->threadId = m_worker->thread.get_id();
    // Without automatic syncing there is no callback and no polling thread, and work happens only
    // when a caller asks for it.
    if (!m_configuration.automaticallySync) return;

    // Sends soon after changes are added, once for all added meanwhile.
    m_state.m_onAdd = [this, worker = std::weak_ptr<Worker>(m_worker)] {
        const auto w = worker.lock();
        if (!w) return;
        {
            std::lock_guard guard(w->lock);
            // A send already queued reads the pending lists when it starts, so it will carry this
            // addition too. Three adds during a long job lead to one send.
            if (w->sendQueued) return;
            w->sendQueued = true;
        }
        w->post([this, w = w.get()] {
            {
                std::lock_guard guard(w->lock);
                // Cleared before the send reads the pending changes, so that one added while it
                // runs queues another send.
                w->sendQueued = false;
            }
            try {
                runSend(std::nullopt);
            } catch (const std::exception &) {
                // Stays pending for the next send; the failure is the caller's to see then.
            }
        });
    };
    // The long poll: a fetch whenever the server has news.
    std::thread([this, worker = std::weak_ptr<Worker>(m_worker), database = m_configuration.database,
                 timeout = m_configuration.longPollMs] {
        for (;;) {
            QByteArray token;
            {
                const auto w = worker.lock();
                // The worker is held only inside this block, not during the wait below, so the
                // engine can be destroyed meanwhile. The database stays alive through the thread's
                // own shared pointer.
                if (!w) return;
                std::lock_guard guard(w->lock);
                if (w->stopping) return;
                token = w->token;
            }
            bool changed = false;
            try {
                changed = database->waitForChanges(token, timeout);
            } catch (const std::exception &) {
                // A wait that fails may fail at once, so this pause keeps an unreachable server
                // from causing a tight loop.
                std::this_thread::sleep_for(std::chrono::seconds(1));
                continue;
            }
            const auto w = worker.lock();
            if (!w) return;
            if (!changed) continue;
            {
                std::lock_guard guard(w->lock);
                if (w->stopping) return;
                if (w->fetchQueued) continue;
                w->fetchQueued = true;
            }
            // Using the engine in the job is sound because jobs run only on the worker thread,
            // which the destructor joins before the members go.
            w->post([this, w = w.get()] {
                {
                    std::lock_guard guard(w->lock);
                    w->fetchQueued = false;
                }
                try {
                    runFetch();
                } catch (const std::exception &) {
                }
            });
            // A fetch that fails would find the same news at once: pace.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }).detach();
}

CkSyncEngine::~CkSyncEngine()
{
    {
        // Must not run on the engine's own thread, for instance from a delegate's event, since a
        // thread cannot join itself. The flag is set under the lock so that the worker cannot miss
        // it between its test and its sleep.
        std::lock_guard guard(m_worker->lock);
        m_worker->stopping = true;
    }
    m_worker->wake.notify_all();
    if (m_worker->thread.joinable()) m_worker->thread.join();
    std::lock_guard guard(m_state.m_lock);
    m_state.m_onAdd = nullptr;
}

void CkSyncEngine::emitEvent(const Event &event)
{
    if (m_configuration.delegate) m_configuration.delegate->handleEvent(event, *this);
}

void CkSyncEngine::emitState()
{
    Event event;
    event.kind = Event::Kind::stateUpdate;
    event.stateSerialization = serialization();
    emitEvent(event);
}

// Compares the service's user with the one last seen and, on a difference, tells the delegate and
// resets what belonged to the old account. Runs on the engine's thread.
void CkSyncEngine::checkAccount()
{
    QString current;
    try {
        current = m_configuration.database->service().userName();
    } catch (const RecordFailure &failure) {
        // Not being signed in is an answer here, leaving the name empty. Other failures say
        // nothing about the account and go to the caller.
        if (failure.code() != RecordCode::notAuthenticated) throw ckErrorOf(failure);
    }
    QString previous;
    {
        std::lock_guard guard(m_state.m_lock);
        previous = m_state.m_user;
        // Two empty names also count as no change, so starting without an account raises no event
        // here.
        if (previous == current) return;
        m_state.m_user = current;
    }
    Event event;
    event.kind = Event::Kind::accountChange;
    event.previousUser = previous;
    event.currentUser = current;
    // From "" to "ann" is a sign-in, from "ann" to "" a sign-out, and from "ann" to "bob" a
    // switch.
    event.accountChange = previous.isEmpty() ? Event::AccountChange::signIn
                          : current.isEmpty() ? Event::AccountChange::signOut
                                              : Event::AccountChange::switchAccounts;
    emitEvent(event);
    // Done after the event, so the delegate can still read the old account's waiting changes while
    // handling it. After a sign-in from no account, the waiting changes and token are kept.
    if (!previous.isEmpty()) {
        // Another account's token and waiting changes are no use to this one.
        {
            std::lock_guard guard(m_state.m_lock);
            m_state.m_token.clear();
            m_state.m_records.clear();
            m_state.m_zones.clear();
        }
        std::lock_guard guard(m_worker->lock);
        m_worker->token.clear();
    }
    emitState();
    // Thrown last, when the delegate has the event and the emptied state, to end the fetch or send
    // that asked.
    if (current.isEmpty()) throw CkError(RecordCode::notAuthenticated, u"No account is signed in."_s);
}

void CkSyncEngine::fetchChanges()
{
    m_worker->run([this] { runFetch(); });
}

void CkSyncEngine::sendChanges(const std::optional<QList<CkRecordID>> &recordIDs)
{
    m_worker->run([this, recordIDs] { runSend(recordIDs); });
}

void CkSyncEngine::forgetChangeToken()
{
    // On the engine's thread, so that no fetch under way stores its token after.
    m_worker->run([this] {
        {
            std::lock_guard guard(m_state.m_lock);
            m_state.m_token.clear();
        }
        std::lock_guard guard(m_worker->lock);
        m_worker->token.clear();
    });
}

void CkSyncEngine::runFetch()
{
    // Checked once before the first fetch or send. The flag is set only after success, so a check
    // that throws is made again next time.
    if (!m_accountChecked) {
        checkAccount();
        m_accountChecked = true;
    }
    Event will;
    will.kind = Event::Kind::willFetchChanges;
    emitEvent(will);
    for (;;) {
        QByteArray token;
        {
            std::lock_guard guard(m_state.m_lock);
            token = m_state.m_token;
        }
        CkDatabase::Changes page;
        try {
            page = m_configuration.database->fetchChanges(token, m_configuration.pageSize);
        } catch (const CkError &error) {
            // The account may have changed since the first check. If this check does not throw an
            // error of its own, the original one goes on to the caller.
            if (error.code() == RecordCode::notAuthenticated) checkAccount();
            throw;
        }
        if (!page.zoneDeletions.isEmpty()) {
            Event event;
            event.kind = Event::Kind::fetchedDatabaseChanges;
            event.zoneDeletions = page.zoneDeletions;
            emitEvent(event);
        }
        if (!page.modifications.isEmpty() || !page.shares.isEmpty() || !page.deletions.isEmpty()) {
            Event event;
            event.kind = Event::Kind::fetchedRecordZoneChanges;
            event.modifications = std::move(page.modifications);
            event.shares = std::move(page.shares);
            event.deletions = std::move(page.deletions);
            emitEvent(event);
        }
        {
            std::lock_guard guard(m_state.m_lock);
            // Stored only after the page's events were handled. If a handler throws, or the
            // process ends before the new state is saved, the same page is fetched again rather
            // than lost, so a delegate must cope with seeing changes twice.
            m_state.m_token = page.token;
        }
        {
            std::lock_guard guard(m_worker->lock);
            m_worker->token = page.token;
        }
        emitState();
        if (!page.moreComing) break;
    }
    // Reached only after the last page. A failure leaves by exception, so willFetchChanges can
    // occur without this event.
    Event did;
    did.kind = Event::Kind::didFetchChanges;
    emitEvent(did);
}

void CkSyncEngine::runSend(const std::optional<QList<CkRecordID>> &recordIDs)
{
    if (!m_accountChecked) {
        checkAccount();
        m_accountChecked = true;
    }
    const auto zones = m_state.pendingDatabaseChanges();
    const auto records = m_state.pendingRecordZoneChanges();
    // With nothing waiting there are no events at all. A recordIDs list that matches nothing still
    // gives the will and did events.
    if (zones.isEmpty() && records.isEmpty()) return;
    Event will;
    will.kind = Event::Kind::willSendChanges;
    emitEvent(will);

    // Zones go before records, so that a new zone exists when its first records arrive. The
    // recordIDs filter does not apply to them.
    if (!zones.isEmpty()) {
        QList<CkRecordZoneID> saving, deleting;
        for (const auto &change : zones)
            (change.kind == PendingDatabaseChange::Kind::saveZone ? saving : deleting).append(change.zoneID);
        Event event;
        event.kind = Event::Kind::sentDatabaseChanges;
        try {
            m_configuration.database->modifyRecordZones(saving, deleting);
            event.savedZones = saving;
            event.deletedZones = deleting;
            m_state.remove(zones);
        } catch (const CkError &error) {
            // These failures concern the connection, the account or the request rate, not the
            // zones, so the changes stay pending for a later send.
            if (error.code() == RecordCode::notAuthenticated || error.code() == RecordCode::requestRateLimited
                || error.code() == 3 || error.code() == 4)
                throw;
            // The request fails as a whole, so each zone to be saved is reported with the same
            // error.
            for (const auto &zone : saving) event.failedZoneSaves.append({zone, error});
            m_state.remove(zones);
        }
        // The changes left the pending list before this event, so a delegate that adds a failed
        // zone again here keeps it waiting.
        emitEvent(event);
        emitState();
    }

    // Each pending change goes at most once per send, so a delegate that
    // adds a failed change again cannot keep the send going forever.
    QList<PendingRecordZoneChange> attempted;
    for (;;) {
        SendContext context;
        for (const auto &change : m_state.pendingRecordZoneChanges())
            if (!attempted.contains(change) && (!recordIDs || recordIDs->contains(change.recordID)))
                context.pending.append(change);
        // Pending changes hold only IDs, so without a delegate there is nobody to supply the
        // records.
        if (context.pending.isEmpty() || !m_configuration.delegate) break;
        const auto batch = m_configuration.delegate->nextRecordZoneChangeBatch(context, *this);
        if (!batch || (batch->recordsToSave.isEmpty() && batch->recordIDsToDelete.isEmpty())) break;
        // Built from the batch itself, not from the context, since the delegate may take only some
        // of the offered changes. With A, B and C pending and a batch of A and B, the next round
        // offers C alone.
        QList<PendingRecordZoneChange> carried;
        for (const CkRecord &record : batch->recordsToSave)
            carried.append({PendingRecordZoneChange::Kind::saveRecord, record.recordID()});
        for (const CkRecordID &id : batch->recordIDsToDelete)
            carried.append({PendingRecordZoneChange::Kind::deleteRecord, id});
        // Stays false when the batch holds nothing but changes already tried in this send, which
        // ends the loop below even if the delegate keeps returning them.
        bool progress = false;
        for (const auto &change : carried)
            if (!attempted.contains(change)) {
                attempted.append(change);
                progress = true;
            }
        CkDatabase::ModifyResult result;
        try {
            // The policy makes a save depend on the server's record being unchanged, so a conflict
            // comes back as that record's own outcome. An exception means the whole request
            // failed, and the batch stays pending.
            result = m_configuration.database->modifyRecords(batch->recordsToSave, batch->recordIDsToDelete,
                                                             SavePolicy::IfServerRecordUnchanged, batch->deletionTags);
        } catch (const CkError &error) {
            if (error.code() == RecordCode::notAuthenticated) checkAccount();
            throw;
        }
        Event event;
        event.kind = Event::Kind::sentRecordZoneChanges;
        for (const auto &[id, outcome] : result.saveResults) {
            if (const CkRecord *saved = std::get_if<CkRecord>(&outcome)) event.savedRecords.append(*saved);
            else {
                // The outcome holds only the error, so the record that was sent is looked up to go
                // with it. An ID not in the batch gets an empty record.
                const auto it = std::find_if(batch->recordsToSave.begin(), batch->recordsToSave.end(),
                                             [&](const CkRecord &r) { return r.recordID() == id; });
                event.failedRecordSaves.append({it != batch->recordsToSave.end() ? *it : CkRecord(), std::get<CkError>(outcome)});
            }
        }
        for (const auto &[id, error] : result.deleteResults) {
            if (error) event.failedRecordDeletes.append({id, *error});
            else event.deletedRecordIDs.append(id);
        }
        // Removes failed changes along with successful ones, so retrying is up to the delegate. It
        // must come before the event: a change added again while still listed would be ignored as
        // a duplicate and then removed.
        m_state.remove(carried);
        emitEvent(event);
        emitState();
        if (!progress) break;
    }
    Event did;
    did.kind = Event::Kind::didSendChanges;
    emitEvent(did);
}

} // namespace wenk

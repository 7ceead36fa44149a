/*
 * Lets a test hold, fail or alter the requests of a cloud client while a real service answers
 * behind it. Calls go to the wrapped service; those that pass through check() are first shown to
 * the test's `before` hook, and modify() offers its result to `afterModify` on the way back. A
 * hook may wait at a Gate, which freezes the request at a known point while the test's own thread
 * acts. Hooks are copied under hookLock and run outside it.
 */
#pragma once

#include "Cloud/CkService.h"
#include "Records/SqliteRecordStore.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace wenk::test {

// A gate a service request waits at until the test opens it.
struct Gate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    bool reached = false;
    // Has no timeout: a gate that is never released keeps this thread waiting for good.
    void pass()
    {
        std::unique_lock guard(lock);
        reached = true;
        // One condition variable serves both flags. This wakes a thread waiting on it for
        // `reached`; another thread inside pass() wakes too, finds `open` still false and sleeps
        // again.
        opened.notify_all();
        opened.wait(guard, [&] { return open; });
    }
    // The gate stays open afterwards. A pass() that comes later, or that had not yet begun to
    // wait, finds `open` true and returns at once, so no wakeup is lost.
    void release()
    {
        std::lock_guard guard(lock);
        open = true;
        opened.notify_all();
    }
    bool wasReached()
    {
        std::lock_guard guard(lock);
        return reached;
    }
};

// A service over another whose requests a test can fail or change: `before`
// runs ahead of each request (throwing RecordFailure fails it whole, as the
// server would), `afterModify` may rewrite the per-record outcomes of a
// modify that went through. Counts the requests.
class FaultyCkService : public CkService {
public:
    explicit FaultyCkService(std::shared_ptr<CkService> inner) : m_inner(std::move(inner)) {}

    enum class Op { saveZones, modify, changes, asset, share, other };
    // `items` is the number of zones for saveZones, saves plus deletions for modify (3 saves and 2
    // deletions give 5), 0 for changes and 1 for the others. Requests that take no scope of their
    // own report Private.
    std::function<void(Op op, RecordScope scope, qsizetype items)> before;
    // Runs only when the inner modify returned without throwing. That request has already been
    // carried out, so a changed outcome alters what the caller believes, not what the service did.
    std::function<void(RecordScope scope, const QList<RecordSave> &saves, const QList<RecordDeletion> &deletions,
                       ModifyResult &result)>
        afterModify;
    // Both counters go up before the hook runs, so requests that `before` fails are counted too.
    // They are atomic because requests may run on a thread other than the one reading them.
    std::atomic<int> saveZonesCalls{0};
    std::atomic<int> modifyCalls{0};

    QString userName() override { return m_inner->userName(); }
    void saveZones(const QList<ZoneId> &zones) override
    {
        ++saveZonesCalls;
        check(Op::saveZones, RecordScope::Private, zones.size());
        m_inner->saveZones(zones);
    }
    void deleteZones(const QList<ZoneId> &zones, const QString &reason) override
    {
        m_inner->deleteZones(zones, reason);
    }
    ModifyResult modify(RecordScope scope, const QList<RecordSave> &saves, const QList<RecordDeletion> &deletions,
                        SavePolicy policy) override
    {
        ++modifyCalls;
        check(Op::modify, scope, saves.size() + deletions.size());
        ModifyResult result = m_inner->modify(scope, saves, deletions, policy);
        // The hook is fetched after the inner call, so one set while this request was held in
        // `before` still applies to it.
        if (const auto hook = copy(afterModify)) hook(scope, saves, deletions, result);
        return result;
    }
    ServerRecord record(RecordScope scope, const ZoneId &zone, const QString &name) override
    {
        return m_inner->record(scope, zone, name);
    }
    ChangesPage changes(RecordScope scope, const QByteArray &token, int limit) override
    {
        check(Op::changes, scope, 0);
        return m_inner->changes(scope, token, limit);
    }
    bool waitForChanges(RecordScope scope, const QByteArray &token, int timeoutMs) override
    {
        return m_inner->waitForChanges(scope, token, timeoutMs);
    }
    QString putAsset(const QByteArray &bytes) override { return m_inner->putAsset(bytes); }
    QByteArray asset(const QString &digest) override
    {
        check(Op::asset, RecordScope::Private, 1);
        return m_inner->asset(digest);
    }
    ServerRecord createShare(const ZoneId &zone, const QString &title) override
    {
        check(Op::share, RecordScope::Private, 1);
        return m_inner->createShare(zone, title);
    }
    std::optional<ServerRecord> share(RecordScope scope, const ZoneId &zone) override
    {
        // Looking up a share counts as `other`; Op::share stands for createShare() alone.
        check(Op::other, scope, 1);
        return m_inner->share(scope, zone);
    }
    QString invite(const ZoneId &zone, const QString &user, bool readWrite) override
    {
        return m_inner->invite(zone, user, readWrite);
    }
    ShareMetadata shareMetadata(const QString &address) override { return m_inner->shareMetadata(address); }
    ZoneId accept(const QString &address) override { return m_inner->accept(address); }
    void leave(const ZoneId &zone) override { m_inner->leave(zone); }
    void stopSharing(const ZoneId &zone) override { m_inner->stopSharing(zone); }
    void removeParticipant(const ZoneId &zone, const QString &user) override { m_inner->removeParticipant(zone, user); }
    void setParticipantPermission(const ZoneId &zone, const QString &user, bool readWrite) override
    {
        m_inner->setParticipantPermission(zone, user, readWrite);
    }

    // Set the hooks while no request runs on another thread, or under this.
    std::mutex hookLock;

private:
    // Returning a copy frees the lock before the hook runs, so a hook can wait at a Gate or set a
    // hook without blocking other requests. The mutex is not recursive: a thread that holds
    // hookLock must not make a request that comes through here.
    template <typename F>
    F copy(const F &hook)
    {
        std::lock_guard guard(hookLock);
        return hook;
    }
    // An unset hook is skipped. An exception from the hook leaves the calling method before the
    // inner service is reached. Methods without this call, such as record(), deleteZones() and
    // waitForChanges(), cannot be failed or held by `before`.
    void check(Op op, RecordScope scope, qsizetype items)
    {
        if (const auto hook = copy(before)) hook(op, scope, items);
    }

    std::shared_ptr<CkService> m_inner;
};

// The service's rules over a store in memory, with users.
inline std::shared_ptr<RecordRules> memoryRules(const QStringList &users, RecordLimits limits = {})
{
    auto rules = std::make_shared<RecordRules>(SqliteRecordStore::inMemory(), limits);
    for (const QString &user : users) rules->addUser(user);
    return rules;
}

} // namespace wenk::test

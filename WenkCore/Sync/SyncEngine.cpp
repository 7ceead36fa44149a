// The fetch loop and the send round.
#include "Sync/SyncEngine.h"

#include "Database/SyncZone.h"
#include "Sync/OtherZoneBases.h"
#include "Sync/SyncLog.h"
#include "Sync/ZoneSets.h"

#include <QPromise>
#include <QSet>

#include <algorithm>
#include <future>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

const QString tokenKey = u"serverChangeToken"_s;
// Zones shared with the user whose records this device's fetch brought: the
// server tells it when the user loses one of them. And, while the shared
// zones are listed from the beginning, the ones the listing brought so far.
const QString fetchedZonesKey = u"fetchedZones"_s;
const QString listedZonesKey = u"zonesListedAnew"_s;

// A leading line break: a listing that brought no zone yet is still there.
void saveZones(DatabaseConnection &db, const QString &key, const QSet<QString> &zones)
{
    QStringList list(zones.cbegin(), zones.cend());
    list.sort();
    LocalStore::saveSyncState(db, key, (u'\n' + list.join(u'\n')).toUtf8());
}

// Attachment records carry their whole file: slices with one stay small.
constexpr int attachmentSliceLimit = 20;

} // namespace

SyncEngine::SyncEngine(std::shared_ptr<LocalStore> store, std::shared_ptr<SyncTransport> transport,
                       QString deviceName, int batchSize, std::optional<QString> attachmentRoot)
    : m_store(std::move(store)), m_transport(std::move(transport)), m_deviceName(std::move(deviceName)),
      m_batchSize(std::max(1, std::min(batchSize, m_transport->maxBatchSize()))),
      m_attachmentRoot(std::move(attachmentRoot))
{
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
    try {
        m_status.pending = m_store->pendingUploadCount();
    } catch (const Error &) {
        m_status.pending = 0;
    }
}

SyncEngine::~SyncEngine()
{
    m_pool.waitForDone();
}

SyncStatus SyncEngine::status() const
{
    const QMutexLocker lock(&m_statusLock);
    return m_status;
}

void SyncEngine::update(const std::function<void(SyncStatus &)> &change)
{
    SyncStatus changed;
    {
        const QMutexLocker lock(&m_statusLock);
        SyncStatus next = m_status;
        change(next);
        if (next == m_status) return;
        m_status = next;
        changed = next;
    }
    Q_EMIT statusChanged(changed);
}

// MARK: - Passes

QFuture<void> SyncEngine::sync()
{
    // The pool's one thread runs the passes in the order they were asked
    // for. A promise, not a concurrent run: waiting for a run's future may
    // run its task at once on the waiting thread, out of turn.
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    m_pool.start([this, promise] {
        try {
            runPass();
        } catch (const SyncFailure &failure) {
            promise->setException(SyncPassFailure(failure.description(), failure.error()));
        } catch (const Error &error) {
            promise->setException(SyncPassFailure(error.description(), std::nullopt));
        } catch (const std::exception &error) {
            promise->setException(SyncPassFailure(QString::fromLocal8Bit(error.what()), std::nullopt));
        }
        promise->finish();
    });
    return future;
}

void SyncEngine::runPass()
{
    update([](SyncStatus &status) {
        status.phase = SyncStatus::Phase::fetching;
        status.failure.clear();
        status.sent = status.received = status.conflicts = 0;
    });
    m_refused.clear();
    const auto count = [this]() -> qint64 {
        try {
            return m_store->pendingUploadCount();
        } catch (const Error &) {
            return 0;
        }
    };
    try {
        const auto fetchAndSend = [this] {
            fetchAll();
            update([](SyncStatus &status) { status.phase = SyncStatus::Phase::sending; });
            for (int round = 0; round < 6 && sendRound(); ++round) {}
        };
        // A share ends only after a fetch of this pass: a pair seen before
        // (a release that failed last time) may have parted meanwhile on the
        // user's other device, and an ended share cannot be taken back.
        fetchAndSend();
        // A folder owned twice: its share ends, and a fetch after that
        // brings what its members sent before the merge.
        if (releaseMergedShares()) {
            update([](SyncStatus &status) { status.phase = SyncStatus::Phase::fetching; });
            fetchAndSend();
        }
        const qint64 pending = m_store->pendingUploadCount();
        const QDateTime end = now();
        update([&](SyncStatus &status) {
            status.phase = SyncStatus::Phase::idle;
            status.pending = pending;
            status.lastSuccess = end;
        });
    } catch (const std::exception &error) {
        const Error *ours = dynamic_cast<const Error *>(&error);
        const QString text = ours ? ours->description() : QString::fromLocal8Bit(error.what());
        const qint64 pending = count();
        update([&](SyncStatus &status) {
            status.phase = SyncStatus::Phase::failed;
            status.failure = text;
            status.pending = pending;
        });
        throw;
    }
}

bool SyncEngine::releaseMergedShares()
{
    // False, logged, when the server could not be asked: next pass again.
    const auto reached = [](const QString &what, const auto &call) {
        try {
            call();
            return true;
        } catch (const std::exception &error) {
            const Error *ours = dynamic_cast<const Error *>(&error);
            syncLog(u"ending the share of "_s + what + u" failed: "_s
                    + (ours ? ours->description() : QString::fromLocal8Bit(error.what())));
            return false;
        }
    };
    const auto waiting = m_store->read([](DatabaseConnection &db) { return sharesToRelease(db); });
    bool released = false;
    for (const auto &[keep, drop] : waiting) {
        if (!reached(u"“"_s + drop.mount + u"”"_s, [&] { m_transport->releaseShare(drop.zone, keep.zone, keep.title); }))
            continue;
        m_store->write([&](DatabaseConnection &db) { markShareReleased(db, drop.zone); });
        syncLog(u"ended the share of “"_s + drop.mount + u"” ("_s + drop.zone + u"): it merges into "_s + keep.zone);
        released = true;
    }
    const QSet<QString> toEnd = m_store->read([](DatabaseConnection &db) { return sharesToEnd(db); });
    for (const QString &zone : toEnd) {
        if (!reached(zone, [&] { m_transport->endShare(zone); })) continue;
        m_store->write([&](DatabaseConnection &db) { markShareToEnd(db, zone, false); });
        syncLog(u"ended the share of "_s + zone + u": no folder of the user's holds it"_s);
    }
    return released;
}

Applier SyncEngine::makeApplier() const
{
    Applier applier(m_deviceName, m_attachmentRoot);
    applier.clock = m_clock;
    applier.ids = m_ids;
    return applier;
}

// MARK: - Fetch

void SyncEngine::noteFetchedZones(const SyncFetchResult &page, DatabaseConnection &db)
{
    QSet<QString> brought;
    const auto add = [&](const QString &zone) {
        if (!zone.isEmpty() && !SyncZone::isDefault(zone)) brought.insert(zone);
    };
    for (const SyncRecord &record : page.changed) add(record.zone);
    for (const SyncRef &ref : page.deleted) add(ref.zone);
    QSet<QString> fetched = zoneSetIn(db, fetchedZonesKey);
    const QSet<QString> before = fetched;
    for (const QString &zone : page.removedZones) fetched.remove(zone);
    fetched.unite(brought);
    if (fetched != before) saveZones(db, fetchedZonesKey, fetched);
    if (page.sharedZonesFromStart) {
        saveZones(db, listedZonesKey, brought);
    } else if (!brought.isEmpty() && LocalStore::syncState(db, listedZonesKey)) {
        QSet<QString> listed = zoneSetIn(db, listedZonesKey);
        if (!listed.contains(brought)) saveZones(db, listedZonesKey, listed.unite(brought));
    }
}

bool SyncEngine::fetchKnowsZone(DatabaseConnection &db, const QString &zone)
{
    return zoneSetIn(db, fetchedZonesKey).contains(zone) || zoneSetIn(db, listedZonesKey).contains(zone);
}

void SyncEngine::endZoneListing(const Applier &applier, DatabaseConnection &db)
{
    if (!LocalStore::syncState(db, listedZonesKey)) return;
    const QSet<QString> listed = zoneSetIn(db, listedZonesKey);
    // A zone lost before the listing began is never reported as removed:
    // a folder shared with the user that the listing did not bring is gone.
    for (const SharedFolder &folder : LocalStoreRecord::fetchAll<SharedFolder>(db))
        if (!folder.isOwner && !listed.contains(folder.zone)) {
            syncLog(u"“"_s + folder.mount + u"” is no longer shared with the user ("_s + folder.zone + u')');
            applier.detachZone(folder.zone, db);
        }
    saveZones(db, fetchedZonesKey, listed);
    LocalStore::saveSyncState(db, listedZonesKey, std::nullopt);
}

void SyncEngine::forgetFetchedZones(DatabaseConnection &db)
{
    LocalStore::saveSyncState(db, fetchedZonesKey, std::nullopt);
    LocalStore::saveSyncState(db, listedZonesKey, std::nullopt);
}

int SyncEngine::applyFetchedPage(const SyncFetchResult &page, const Applier &applier, DatabaseConnection &db)
{
    noteFetchedZones(page, db);
    // A zone's going comes before its records on a page: those came after
    // (it is shared again) and stay.
    for (const QString &zone : page.removedZones) applier.detachZone(zone, db);
    followMounts(applier, db);
    QList<SyncRecord> changed = page.changed;
    std::stable_sort(changed.begin(), changed.end(), [](const SyncRecord &a, const SyncRecord &b) {
        return Applier::typeRank(a.type) < Applier::typeRank(b.type);
    });
    // A note that moved between zones: its deletion in the old zone goes
    // first, so that the record in the new one finds no copy there to keep.
    QSet<QString> changedNames;
    for (const SyncRecord &record : std::as_const(changed)) changedNames.insert(record.name);
    QList<SyncRef> movedAway;
    QList<SyncRef> deleted;
    for (const SyncRef &ref : page.deleted)
        (ref.name.startsWith(u"Note:"_s) && changedNames.contains(ref.name) ? movedAway : deleted).append(ref);
    for (const SyncRef &ref : std::as_const(movedAway)) applier.applyDeleted(ref, db);
    int conflicts = 0;
    applier.holdingNewNotes(db, [&] {
        for (const SyncRecord &record : std::as_const(changed))
            if (applier.applyChanged(record, db)) ++conflicts;
    });
    for (const SyncRef &ref : std::as_const(deleted)) applier.applyDeleted(ref, db);
    // A refetch lists the zones anew.
    if (!page.moreComing && !*applier.refetch) endZoneListing(applier, db);
    LocalStore::saveSyncState(db, tokenKey, *applier.refetch ? std::nullopt : page.token);
    return conflicts;
}

void SyncEngine::forgetFetchToken(DatabaseConnection &db)
{
    LocalStore::saveSyncState(db, tokenKey, std::nullopt);
}

void SyncEngine::fetchAll()
{
    const Applier applier = makeApplier();
    std::optional<QByteArray> token = m_store->read([](DatabaseConnection &db) { return LocalStore::syncState(db, tokenKey); });
    for (;;) {
        const SyncFetchResult page = m_transport->fetch(token);
        const int conflicts =
            applier.write(*m_store, [&](DatabaseConnection &db) { return applyFetchedPage(page, applier, db); });
        update([&](SyncStatus &status) {
            status.received += page.changed.size() + page.deleted.size();
            status.conflicts += conflicts;
        });
        if (*applier.refetch) {
            // A record passed over may apply now: from the beginning.
            *applier.refetch = false;
            token.reset();
            continue;
        }
        if (!page.moreComing) return;
        // The same token again would fetch the same page for ever.
        if (page.token == token) throw SyncFailure(SyncError::other(u"the server's changes did not move on"_s));
        token = page.token;
    }
}

// MARK: - Send

QList<SyncEngine::Item> SyncEngine::pendingItems(DatabaseConnection &db,
                                                 const std::function<void(const QString &)> &refused)
{
    const auto parse = [&](const QString &table, const QString &text) {
        const QUuid id = QUuid::fromString(text);
        if (id.isNull() && refused) refused(table + u" row not sent, its id is no UUID: "_s + text);
        return id;
    };
    QList<Item> items;
    const auto each = [&](const QString &sql, const auto &add) {
        auto rows = db.query(sql);
        while (rows.next()) add(rows);
    };
    each(u"SELECT recordName, zone FROM pendingDelete"_s,
         [&](DatabaseRows &rows) { items.append(DeleteItem{rows.value<QString>(0), rows.value<QString>(1)}); });
    each(u"SELECT zone FROM sharedFolder WHERE needsUpload"_s,
         [&](DatabaseRows &rows) { items.append(FolderItem{rows.value<QString>(0)}); });
    // A comparison, so that the flag's index serves (LocalStore::pendingUploadCount).
    each(u"SELECT id FROM note WHERE needsUpload = 1 ORDER BY modifiedAt"_s, [&](DatabaseRows &rows) {
        const QUuid id = parse(u"note"_s, rows.value<QString>(0));
        if (!id.isNull()) items.append(NoteItem{id});
    });
    each(u"SELECT noteID FROM noteMeta WHERE needsUpload"_s, [&](DatabaseRows &rows) {
        const QUuid id = parse(u"noteMeta"_s, rows.value<QString>(0));
        if (!id.isNull()) items.append(MetaItem{id});
    });
    each(u"SELECT key FROM setting WHERE needsUpload"_s,
         [&](DatabaseRows &rows) { items.append(SettingItem{rows.value<QString>(0)}); });
    each(u"SELECT relPath FROM attachment WHERE needsUpload"_s,
         [&](DatabaseRows &rows) { items.append(AttachmentItem{rows.value<QString>(0)}); });
    return items;
}

bool SyncEngine::sendRound()
{
    const Applier applier = makeApplier();
    applier.write(*m_store, [&](DatabaseConnection &db) {
        pruneVanishedAttachments(m_attachmentRoot, db);
        reconcileZones(applier, db);
    });
    // Rows that cannot go out stay counted; each is logged once a pass.
    const auto refused = [this](const QString &line) {
        if (m_refused.contains(line)) return;
        m_refused.insert(line);
        syncLog(line);
    };
    const QList<Item> items = m_store->read([&](DatabaseConnection &db) { return pendingItems(db, refused); });
    if (items.isEmpty()) return false;
    update([&](SyncStatus &status) { status.pending = items.size(); });
    const bool anyAttachment = std::any_of(items.cbegin(), items.cend(), [](const Item &item) {
        return std::holds_alternative<AttachmentItem>(item);
    });
    const qsizetype limit = anyAttachment ? std::min(m_batchSize, attachmentSliceLimit) : m_batchSize;

    // Notes, flags, settings and attachments: a slice of only these, once
    // saved whole, changes only its own rows as it is written back.
    const auto isPlain = [](const QList<Item> &slice) {
        return std::none_of(slice.cbegin(), slice.cend(), [](const Item &item) {
            return std::holds_alternative<DeleteItem>(item) || std::holds_alternative<FolderItem>(item);
        });
    };
    struct Slice {
        qsizetype items = 0;
        bool plain = false;
        QList<SyncRecord> records;
        QList<SyncDelete> deletes;
    };
    qsizetype position = 0;
    // The next slice from `position` on that still has something to send.
    const auto buildNext = [&]() -> std::optional<Slice> {
        while (position < items.size()) {
            const QList<Item> part = items.mid(position, limit);
            position += part.size();
            Slice slice{part.size(), isPlain(part), {}, {}};
            std::tie(slice.records, slice.deletes) = m_store->read(
                [&](DatabaseConnection &db) { return buildRecords(part, db, m_attachmentRoot, refused); });
            // Every row of the slice went clean or away meanwhile.
            if (!slice.records.isEmpty() || !slice.deletes.isEmpty()) return slice;
        }
        return std::nullopt;
    };
    // Sends on a thread of its own, so that the device's work goes on beside.
    const auto launch = [this](const Slice &slice) {
        return std::async(std::launch::async, [transport = m_transport, records = slice.records,
                                               deletes = slice.deletes] { return transport->send(records, deletes); });
    };

    // While a plain slice is on its way, the next plain one is built; once
    // the first is saved whole, the next goes out while the first is written
    // back. A failure is handled first, and what follows is built after it,
    // since handling it may change other rows.
    bool sentAny = false;
    std::optional<Slice> slice = buildNext();
    std::future<SyncSendResult> answer;
    if (slice) answer = launch(*slice);
    while (slice) {
        const qsizetype from = position;
        std::optional<Slice> ahead;
        if (slice->plain) ahead = buildNext();
        SyncSendResult result;
        try {
            result = answer.get();
        } catch (...) {
            // No answer: a deletion sent may have gone through unseen.
            m_store->write([&](DatabaseConnection &db) { OtherZoneBases::markUnanswered(db, slice->deletes); });
            throw;
        }
        if (ahead && (!ahead->plain || !result.failed.isEmpty())) ahead.reset();
        if (ahead) answer = launch(*ahead);
        else position = from;
        const SendOutcome outcome = applier.write(
            *m_store, [&](DatabaseConnection &db) { return applySendResult(result, slice->records, applier, db); });
        sentAny = true;
        update([&](SyncStatus &status) {
            status.sent += result.saved.size() + result.deleted.size();
            status.conflicts += outcome.conflicts;
            status.pending = std::max<qint64>(0, status.pending - slice->items);
        });
        // Only a failed item stops the round, and then nothing went ahead.
        if (outcome.stop) throw SyncFailure(*outcome.stop);
        if (!ahead) {
            ahead = buildNext();
            if (ahead) answer = launch(*ahead);
        }
        slice = std::move(ahead);
    }
    // A round that sent nothing would only find the same rows again.
    return sentAny && m_store->pendingUploadCount() > 0;
}

void SyncEngine::detachZone(const LocalStore &store, const QString &zone, const std::optional<QString> &attachmentRoot)
{
    const Applier applier(QString(), attachmentRoot);
    applier.write(store, [&](DatabaseConnection &db) {
        applier.detachZone(zone, db);
        if (*applier.refetch) forgetFetchToken(db);
    });
}

} // namespace wenk

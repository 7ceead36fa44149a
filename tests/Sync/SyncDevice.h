#pragma once

#include "Sync/LoopbackServer.h"
#include "Sync/SyncEngine.h"

#include "support/TestSupport.h"

#include <QDir>

#include <functional>
#include <memory>

namespace wenk::test {

// A transport over another that can lose the reply of a send (the server
// stored it, the device hears an error) or hold its deletions back, and
// counts what went out.
class FaultyTransport : public SyncTransport {
public:
    explicit FaultyTransport(std::shared_ptr<SyncTransport> inner) : m_inner(std::move(inner)) {}

    int maxBatchSize() const override { return m_inner->maxBatchSize(); }
    SyncSendResult send(const QList<SyncRecord> &records, const QList<SyncDelete> &deletes) override
    {
        sliceSizes.append(records.size() + deletes.size());
        SyncSendResult result = m_inner->send(records, holdDeletions ? QList<SyncDelete>{} : deletes);
        if (holdDeletions)
            for (const SyncDelete &deletion : deletes)
                result.failed.insert({deletion.name, deletion.zone}, SyncError::of(SyncError::Kind::NetworkUnavailable));
        if (loseReplies) throw SyncFailure(SyncError::of(SyncError::Kind::NetworkUnavailable));
        return result;
    }
    SyncFetchResult fetch(const std::optional<QByteArray> &token) override
    {
        if (fetchOverride) return fetchOverride(token);
        return m_inner->fetch(token);
    }

    void releaseShare(const QString &droppedZone, const QString &keptZone, const QString &keptTitle) override
    {
        m_inner->releaseShare(droppedZone, keptZone, keptTitle);
    }
    void endShare(const QString &zone) override { m_inner->endShare(zone); }

    bool loseReplies = false;
    // Deletions do not reach the server: each fails as the network would.
    bool holdDeletions = false;
    std::function<SyncFetchResult(const std::optional<QByteArray> &)> fetchOverride;
    QList<qsizetype> sliceSizes;

private:
    std::shared_ptr<SyncTransport> m_inner;
};

// One device of one user: its database file and attachment folder in a
// temporary folder, an engine over the loopback. Reopening drops the store
// and the engine and opens the file again, as a restart does.
struct SyncDevice {
    SyncDevice(std::shared_ptr<LoopbackServer> server, const QString &user, const QString &folder,
               const QString &name = QStringLiteral("Laptop"), int batchSize = 250, int pageSize = 100)
        : name(name), databasePath(folder + QStringLiteral("/Synced.sqlite")),
          attachments(folder + QStringLiteral("/files")),
          loopback(std::make_shared<LoopbackTransport>(std::move(server), user, 250, pageSize)),
          transport(std::make_shared<FaultyTransport>(loopback)), batchSize(batchSize)
    {
        QDir().mkpath(attachments);
        reopen();
    }

    void reopen()
    {
        engine.reset();
        store.reset();
        store = LocalStore::open(databasePath);
        engine = std::make_unique<SyncEngine>(store, transport, name, batchSize, attachments);
        if (clock) engine->setClock(clock);
    }
    void setClock(std::function<QDateTime()> now)
    {
        clock = std::move(now);
        engine->setClock(clock);
    }

    // One pass on this thread; throws what ended it.
    void pass() { engine->runPass(); }
    // A pass whose failure is only logged by the caller: false when it failed.
    bool tryPass()
    {
        try {
            pass();
            return true;
        } catch (const Error &) {
            return false;
        }
    }

    QString file(const QString &relPath) const { return attachments + u'/' + relPath; }

    QString name;
    QString databasePath;
    QString attachments;
    std::shared_ptr<LoopbackTransport> loopback;
    std::shared_ptr<FaultyTransport> transport;
    int batchSize;
    std::function<QDateTime()> clock;
    std::shared_ptr<LocalStore> store;
    std::unique_ptr<SyncEngine> engine;
};

} // namespace wenk::test

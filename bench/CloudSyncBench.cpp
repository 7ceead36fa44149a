// Sync passes through the sync transport and a sync server on 127.0.0.1
// (its SQLite store): the 10,000-note corpus and 200 attachments of 100 KB
// from A's first pass to an empty B's pass ending idle (target: under 8 s),
// split into the time in HTTP requests (the server's work included) and the
// rest (mapping and applying); and a pass with nothing to do on that library
// (50 ms). WENK_BENCH_NOTES=n takes the corpus's first n notes and one
// attachment per 50 of them, for profiling under valgrind.
#include "Corpus.h"
#include "ThreadedSyncServer.h"

#include "Cloud/CloudKitTransport.h"
#include "Cloud/HttpCkService.h"
#include "Database/LocalStore.h"
#include "Records/SqliteRecordStore.h"
#include "Sync/SyncEngine.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <ctime>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

const QDateTime created = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);

// Time spent inside calls and their number, summed over threads.
struct Clock {
    std::atomic<qint64> nanoseconds{0};
    std::atomic<qint64> calls{0};
    template <typename F>
    auto time(F &&run)
    {
        const auto start = std::chrono::steady_clock::now();
        struct Add {
            Clock &clock;
            std::chrono::steady_clock::time_point start;
            ~Add()
            {
                clock.nanoseconds += (std::chrono::steady_clock::now() - start).count();
                ++clock.calls;
            }
        } add{*this, start};
        return run();
    }
    double ms() const { return double(nanoseconds) / 1e6; }
};

// CPU time of the whole process (devices, server and their threads): under
// a loaded machine a steadier figure than the wall time.
double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The server's store with the time its transactions take: the server's own
// share of the requests.
class TimedRecordStore : public RecordStore {
public:
    explicit TimedRecordStore(std::shared_ptr<RecordStore> store) : m_store(std::move(store)) {}
    Clock clock;
    void write(const std::function<void(RecordTransaction &)> &block) override
    {
        clock.time([&] { m_store->write(block); });
    }
    void read(const std::function<void(RecordTransaction &)> &block) override
    {
        clock.time([&] { m_store->read(block); });
    }

private:
    std::shared_ptr<RecordStore> m_store;
};

// A server over a durable SQLite store in a fresh folder, on its own thread.
class Server {
public:
    Server()
    {
        const QByteArray key = loadOrCreateKeyFile(m_dir.filePath(u"server.key"_s));
        m_store = std::make_shared<TimedRecordStore>(
            SqliteRecordStore::open(m_dir.filePath(u"records.sqlite"_s), key, true));
        m_rules = std::make_shared<RecordRules>(m_store);
        m_server = std::make_unique<bench::ThreadedSyncServer>(m_rules);
    }
    QUrl url() const { return QUrl(u"http://127.0.0.1:%1"_s.arg(m_server->port())); }
    QByteArray addUser(const QString &name) { return m_rules->addUser(name).toLatin1(); }
    const Clock &storeClock() const { return m_store->clock; }

private:
    QTemporaryDir m_dir;
    std::shared_ptr<TimedRecordStore> m_store;
    std::shared_ptr<RecordRules> m_rules;
    std::unique_ptr<bench::ThreadedSyncServer> m_server;
};

// The HTTP client with the time its requests take.
class TimedService : public HttpCkService {
public:
    using HttpCkService::HttpCkService;
    Clock clock;
    Clock assetClock; // uploads and downloads of asset bytes, within `clock`
    ModifyResult modify(RecordScope scope, const QList<RecordSave> &saves, const QList<RecordDeletion> &deletions,
                        SavePolicy policy) override
    {
        return clock.time([&] { return HttpCkService::modify(scope, saves, deletions, policy); });
    }
    ChangesPage changes(RecordScope scope, const QByteArray &token, int limit) override
    {
        return clock.time([&] { return HttpCkService::changes(scope, token, limit); });
    }
    QString putAsset(const QByteArray &bytes) override
    {
        return clock.time([&] { return assetClock.time([&] { return HttpCkService::putAsset(bytes); }); });
    }
    QByteArray asset(const QString &digest) override
    {
        return clock.time([&] { return assetClock.time([&] { return HttpCkService::asset(digest); }); });
    }
};

struct Device {
    Device(Server &server, const QByteArray &key, const QString &folder)
        : attachments(folder + u"/files"_s), service(std::make_shared<TimedService>(server.url(), key))
    {
        QDir().mkpath(attachments);
        store = LocalStore::open(folder + u"/Synced.sqlite"_s);
        CloudKitTransport::Options options;
        options.assetFolder = folder + u"/assets"_s;
        options.automaticallySync = false;
        transport = std::make_shared<CloudKitTransport>(store, service, CkContainer::defaultIdentifier, options);
        engine = std::make_unique<SyncEngine>(store, transport, u"Laptop"_s, 250, attachments);
    }
    ~Device()
    {
        engine.reset();
        transport->stop();
    }
    QString attachments;
    std::shared_ptr<TimedService> service;
    std::shared_ptr<LocalStore> store;
    std::shared_ptr<CloudKitTransport> transport;
    std::unique_ptr<SyncEngine> engine;
};

// The notes of the library: all 10,000, or the first WENK_BENCH_NOTES.
int libraryNotes()
{
    bool ok = false;
    const int notes = qEnvironmentVariableIntValue("WENK_BENCH_NOTES", &ok);
    return ok && notes > 0 && notes < 10000 ? notes : 10000;
}

qsizetype fill(Device &device, int attachments, qsizetype size)
{
    const QString root = bench::cachedCorpus(10000);
    const QDir folder(root);
    const QStringList files = bench::corpusNoteFiles(root).mid(0, libraryNotes());
    attachments = attachments * int(files.size()) / 10000;
    device.store->write([&](DatabaseConnection &db) {
        int i = 0;
        for (const QString &path : files) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(path));
            LocalStore::insertNote(db, StoredNote::make(QString::fromUtf8(file.readAll()), folder.relativeFilePath(path),
                                                        QUuid::createUuid(), created.addSecs(i++)));
        }
    });
    QDir().mkpath(device.attachments + u"/images"_s);
    for (int i = 0; i < attachments; ++i) {
        const QString path = u"images/%1.png"_s.arg(i);
        const QByteArray bytes(size, char('a' + i % 26));
        QFile file(device.attachments + u'/' + path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != size) qFatal("cannot write %s", qPrintable(path));
        file.close();
        device.store->recordAttachment(path, bytes);
    }
    return files.size();
}

void BM_FirstSyncToAnEmptyDevice(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir folder;
        Server server;
        const QByteArray key = server.addUser(u"alice"_s);
        const double storeBefore = server.storeClock().ms();
        Device a(server, key, folder.filePath(u"a"_s));
        const qsizetype notes = fill(a, 200, 100 * 1024);
        // B is alice's second device, with an empty library.
        Device b(server, key, folder.filePath(u"b"_s));
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = processCpuMs();
        a.engine->runPass();
        const double upload = double(timer.nsecsElapsed()) / 1e6;
        b.engine->runPass();
        const double total = double(timer.nsecsElapsed()) / 1e6;
        state.SetIterationTime(total / 1e3);
        state.counters["cpu_ms"] = processCpuMs() - cpuBefore;
        state.counters["upload_ms"] = upload;
        state.counters["download_ms"] = total - upload;
        // Requests (the server's work in them included), the server's store
        // alone, and the rest: building, mapping and applying on the devices.
        state.counters["http_ms"] = a.service->clock.ms() + b.service->clock.ms();
        state.counters["server_ms"] = server.storeClock().ms() - storeBefore;
        state.counters["requests"] = double(a.service->clock.calls + b.service->clock.calls);
        state.counters["applying_ms"] = total - state.counters["http_ms"];
        // Per phase: A's send (its requests, then its own work), B's fetch
        // requests and B's applying of what they brought.
        state.counters["a_http_ms"] = a.service->clock.ms();
        state.counters["a_rest_ms"] = upload - a.service->clock.ms();
        state.counters["b_http_ms"] = b.service->clock.ms();
        state.counters["asset_http_ms"] = a.service->assetClock.ms() + b.service->assetClock.ms();
        state.counters["b_apply_ms"] = total - upload - b.service->clock.ms();
        if (b.store->noteCount() != notes || b.store->pendingUploadCount() != 0 || a.store->pendingUploadCount() != 0)
            state.SkipWithError("B did not receive everything");
    }
}
BENCHMARK(BM_FirstSyncToAnEmptyDevice)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void BM_PassWithNothingToDo(benchmark::State &state)
{
    QTemporaryDir folder;
    Server server;
    Device a(server, server.addUser(u"alice"_s), folder.filePath(u"a"_s));
    fill(a, 200, 100 * 1024);
    a.engine->runPass();
    a.engine->runPass();
    for (auto _ : state) a.engine->runPass();
    if (a.engine->status().sent != 0 || a.engine->status().received != 0) state.SkipWithError("the pass did something");
}
BENCHMARK(BM_PassWithNothingToDo)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

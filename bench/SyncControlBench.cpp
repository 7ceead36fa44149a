// The sync controller over a sync server on 127.0.0.1 (its SQLite store),
// two devices of one user holding the 10,000-note corpus: a manual pass with
// nothing to do (target: under 15 ms); one note edited on A, from its save
// to the edit applied on B, each device's pass asked for by hand (40 ms);
// the counts observation telling the controller after a save (3 ms).
#include "Corpus.h"
#include "SteppedClock.h"
#include "ThreadedSyncServer.h"

#include "Cloud/HttpCkService.h"
#include "Cloud/SyncController.h"
#include "Database/LocalStore.h"
#include "Platform/Defaults.h"
#include "Platform/SecretStore.h"
#include "Records/SqliteRecordStore.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

// The base creation time. Each inserted note gets this plus its own index in seconds, so the third
// one is dated 1700000002 and the dates are distinct and the same on every run.
const QDateTime created = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);

// The device key, as a keyring that has it.
class HeldKey : public SecretStore {
public:
    explicit HeldKey(QByteArray key) : m_key(std::move(key)) {}
    // Answers with the one key whatever names are asked for, and calls done before returning, so
    // no keyring delay enters the figures. add and remove report success in the same way but leave
    // m_key as it is.
    void read(const QString &, const QString &, ReadDone done) override { done({Read::Status::found, m_key, {}}); }
    void add(const QString &, const QString &, const QString &, const QByteArray &, AddDone done) override
    {
        done(std::nullopt);
    }
    void remove(const QString &, const QString &, RemoveDone done) override { done(std::nullopt); }

private:
    QByteArray m_key;
};

// Runs the event loop until `done` or 60 s.
bool spinUntil(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the time limit, so one that already holds returns true
    // without handling an event. processEvents does not wait for new events here, so the loop
    // polls without sleeping: that costs CPU but keeps added delay out of the timings.
    while (!done()) {
        if (timer.elapsed() > 60000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// One device with its own settings, database and asset folder. The controller is given plain
// pointers to defaults, keyring and the clock, so the first two are declared before it and are
// destroyed after it; the clock belongs to the caller and must outlive the device.
struct Device {
    Device(const QString &folder, const QUrl &server, const QByteArray &key, bench::SteppedClock &clock)
        : defaults(u"bench.synccontrol"_s, folder + u"/config"_s), keyring(key)
    {
        defaults.set(SyncController::serverKey, server.toString());
        SyncController::Setup setup;
        setup.defaults = &defaults;
        const QString file = folder + u"/Synced.sqlite"_s;
        // The path is captured by value because the function may be called after this constructor
        // has returned.
        setup.openStore = [file] { return LocalStore::open(file); };
        setup.clock = &clock;
        setup.secrets = &keyring;
        setup.makeService = [](const QUrl &url, const QByteArray &deviceKey, const QByteArray &) {
            return std::make_shared<HttpCkService>(url, deviceKey);
        };
        setup.transportOptions.automaticallySync = false;
        setup.transportOptions.assetFolder = folder + u"/assets"_s;
        setup.deviceName = u"Bench"_s;
        controller = std::make_unique<SyncController>(std::move(setup));
    }
    // Asks for a pass and waits for its end.
    bool pass()
    {
        controller->syncSoon(u"manual"_s);
        // This relies on syncSoon having marked the pass as running by the time it returns;
        // otherwise the condition would hold at once and the wait would end too early. False means
        // 60 s went by.
        return spinUntil([&] { return !controller->isPassRunning(); });
    }
    Defaults defaults;
    HeldKey keyring;
    std::unique_ptr<SyncController> controller;
};

// The server and both devices, synced once, for every benchmark.
struct Library {
    // The order of these members matters: destruction runs in reverse, so the devices go before
    // the clock and the server they use, and the folder holding the databases goes last.
    QTemporaryDir folder;
    std::shared_ptr<RecordRules> rules;
    std::unique_ptr<bench::ThreadedSyncServer> server;
    bench::SteppedClock clock;
    std::unique_ptr<Device> a, b;
    QUuid edited;
    // Empty when the setup succeeded. The constructor cannot return a failure, so each benchmark
    // checks this first and skips itself with the text.
    QString error;

    Library()
    {
        const QByteArray serverKey = loadOrCreateKeyFile(folder.filePath(u"server.key"_s));
        rules = std::make_shared<RecordRules>(SqliteRecordStore::open(folder.filePath(u"records.sqlite"_s), serverKey, true));
        server = std::make_unique<bench::ThreadedSyncServer>(rules);
        const QUrl url(u"http://127.0.0.1:%1"_s.arg(server->port()));
        // Both devices get the same user's key, which is what makes A's notes reach B.
        const QByteArray key = rules->addUser(u"alice"_s).toLatin1();
        a = std::make_unique<Device>(folder.filePath(u"a"_s), url, key, clock);
        b = std::make_unique<Device>(folder.filePath(u"b"_s), url, key, clock);

        const QString root = bench::cachedCorpus(10000);
        const QDir corpus(root);
        // The notes go in before sync is enabled below, so the first sync has them all to upload.
        a->controller->store()->write([&](DatabaseConnection &db) {
            int i = 0;
            for (const QString &path : bench::corpusNoteFiles(root)) {
                QFile file(path);
                if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(path));
                // The size limit applies to every file, not just to the edited note, so the
                // library can hold fewer notes than the corpus. A skipped file does not advance i.
                const QByteArray bytes = file.readAll();
                if (bytes.size() > 64 * 1024) continue; // the edited note is an ordinary one
                StoredNote note = StoredNote::make(QString::fromUtf8(bytes), corpus.relativeFilePath(path),
                                                   QUuid::createUuid(), created.addSecs(i++));
                if (edited.isNull()) edited = note.id;
                LocalStore::insertNote(db, note);
            }
        });
        // A comes first: its notes must be on the server before B's first sync looks for them.
        for (Device *device : {a.get(), b.get()}) {
            device->controller->setEnabled(true);
            if (!spinUntil([&] { return device->controller->lastSynced().has_value(); })) {
                error = u"the first sync did not end: "_s + device->controller->notice();
                return;
            }
            device->pass();
        }
        if (b->controller->store()->noteCount() != a->controller->store()->noteCount())
            error = u"B did not receive every note"_s;
    }

    static Library &shared()
    {
        // Built on the first call, which each benchmark makes before its timed loop, so loading
        // and first sync are not measured. Later benchmarks get the library as earlier ones left
        // it.
        static Library library;
        return library;
    }

    std::optional<QString> textOn(Device &device) const
    {
        // A note that has not arrived gives nullopt, which compares unequal to any expected text.
        const auto note = device.controller->store()->note(edited);
        return note ? std::optional(note->body) : std::nullopt;
    }
    void edit(int round) const
    {
        // The round number makes each save a real change. The edit benchmark counts from 1 and the
        // counts benchmark from 1001, so their texts differ.
        const QString text = u"# Edited\n\nround %1\n"_s.arg(round);
        a->controller->store()->saveBody(edited, text, QDateTime::currentDateTime(), 0);
    }
};

void BM_ManualPassWithNothingToDo(benchmark::State &state)
{
    Library &library = Library::shared();
    if (!library.error.isEmpty()) return state.SkipWithError(qPrintable(library.error));
    // An untimed pass first, to send whatever an earlier benchmark left pending.
    library.a->pass();
    for (auto _ : state)
        if (!library.a->pass()) state.SkipWithError("the pass did not end");
    const SyncStatus &status = library.a->controller->status();
    if (status.sent != 0 || status.received != 0) state.SkipWithError("the pass did something");
    // The engine's own pass, without the controller around it, for comparison.
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 5; ++i) library.a->controller->engine()->sync().waitForFinished();
    // Nanoseconds to milliseconds, averaged over the five passes: 50,000,000 ns in total gives 10
    // ms.
    state.counters["engine_only_ms"] = double(timer.nsecsElapsed()) / 5e6;
}
BENCHMARK(BM_ManualPassWithNothingToDo)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_EditAppliedOnTheOtherDevice(benchmark::State &state)
{
    Library &library = Library::shared();
    if (!library.error.isEmpty()) return state.SkipWithError(qPrintable(library.error));
    int round = 0;
    for (auto _ : state) {
        ++round;
        library.edit(round);
        // A must finish uploading before B asks. The results of both passes are ignored because a
        // pass that timed out shows up as a wrong text below.
        library.a->pass();
        library.b->pass();
        if (library.textOn(*library.b) != u"# Edited\n\nround %1\n"_s.arg(round)) {
            state.SkipWithError("B did not get the edit");
            break;
        }
    }
}
BENCHMARK(BM_EditAppliedOnTheOtherDevice)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_CountsAfterASave(benchmark::State &state)
{
    Library &library = Library::shared();
    if (!library.error.isEmpty()) return state.SkipWithError(qPrintable(library.error));
    SyncController &controller = *library.a->controller;
    // Back to nothing pending, as the controller has seen it.
    const auto settle = [&] {
        library.a->pass();
        // The controller learns the count through its observation, which may come after the pass
        // has ended, so the zero is waited for separately.
        return spinUntil([&] { return controller.pendingCount() == 0; });
    };
    if (!settle()) return state.SkipWithError("something stays pending");
    int round = 1000;
    double saving = 0;
    for (auto _ : state) {
        // Zero here, since every round starts settled. The edit then makes one note pending and
        // the count moves from 0 to 1; were the note already pending, the count would not change
        // and the wait would run out.
        const qint64 before = controller.pendingCount();
        QElapsedTimer save;
        save.start();
        library.edit(++round);
        saving += double(save.nsecsElapsed()) / 1e6;
        if (!spinUntil([&] { return controller.pendingCount() != before; })) {
            state.SkipWithError("no count came");
            break;
        }
        // The upload that brings the count back to zero is kept out of the timing. The clock is
        // resumed before the result is checked, so the loop is never left with it paused.
        state.PauseTiming();
        const bool settled = settle();
        state.ResumeTiming();
        if (!settled) {
            state.SkipWithError("something stays pending");
            break;
        }
    }
    // Where the time goes: the save itself, and the counts' own query.
    state.counters["save_ms"] = saving / double(state.iterations());
    QElapsedTimer query;
    query.start();
    // Each query runs once, with DoNotOptimize keeping its result in use. After a normal run the
    // library is settled, so this one counts no pending notes.
    controller.store()->read([](DatabaseConnection &db) { benchmark::DoNotOptimize(LocalStore::pendingUploadCount(db)); });
    state.counters["pending_query_ms"] = double(query.nsecsElapsed()) / 1e6;
    query.restart();
    controller.store()->read([](DatabaseConnection &db) { benchmark::DoNotOptimize(LocalStore::conflictCount(db)); });
    state.counters["conflict_query_ms"] = double(query.nsecsElapsed()) / 1e6;
}
BENCHMARK(BM_CountsAfterASave)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

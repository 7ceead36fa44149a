// Opening a 10,000-note folder library: (a) cold, by scan and parallel
// reads; (b) warm, from the launch snapshot; (c) a rescan of the unchanged
// folder; (d) exporting every note and (e) importing every file; and the
// folder watcher's start, on the main thread and until it watches all. The store
// works through the event loop, so this program has its own main with an
// application object.
#include "BenchStore.h"
#include "Corpus.h"

#include "Platform/Defaults.h"
#include "Store/FolderWatcher.h"
#include "Store/LibrarySnapshot.h"
#include "Store/NoteStore.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

struct Setup {
    QTemporaryDir data;
    std::unique_ptr<Defaults> defaults;
    QString corpus;

    Setup()
    {
        defaults = std::make_unique<Defaults>(u"bench.open"_s, data.path() + u"/config"_s);
        corpus = bench::cachedCorpus(10000);
    }

    std::unique_ptr<NoteStore> makeStore() const
    {
        return std::make_unique<NoteStore>(NoteStoreOptions{defaults.get(), false, data.path() + u"/data"_s});
    }

    QString snapshotFile() const { return LibrarySnapshot::fileURL(corpus, data.path() + u"/data"_s); }
};

Setup &setup()
{
    static Setup &instance = bench::keep(new Setup);
    return instance;
}

// Times opening the corpus until its notes are shown; `before` runs untimed
// ahead of each opening.
template <typename Before>
void timeOpen(benchmark::State &state, Before before)
{
    for (auto _ : state) {
        before();
        auto store = setup().makeStore();
        QElapsedTimer clock;
        clock.start();
        store->openFolder(setup().corpus);
        bench::runUntil([&] { return !store->isLoading(); });
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        state.counters["notes"] = double(store->notes().size());
        bench::settle(*store);
    }
}

// (a) No snapshot: scan and read every file, to the last note derived.
void BM_ColdOpen(benchmark::State &state)
{
    timeOpen(state, [] { QFile::remove(setup().snapshotFile()); });
}
BENCHMARK(BM_ColdOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// (b) From the launch snapshot, to the notes shown.
void BM_WarmOpen(benchmark::State &state)
{
    {
        auto store = setup().makeStore();
        store->openFolder(setup().corpus);
        bench::settle(*store);
        store->saveNow();
    }
    timeOpen(state, [] {});
}
BENCHMARK(BM_WarmOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// (c) A rescan of the unchanged folder: one walk, no reads, nothing installed.
void BM_RescanUnchanged(benchmark::State &state)
{
    auto store = setup().makeStore();
    store->openFolder(setup().corpus);
    bench::settle(*store);
    const qint64 readsBefore = NoteStore::fileReads();
    for (auto _ : state) store->rescan(true);
    state.counters["reads"] = double(NoteStore::fileReads() - readsBefore);
}
BENCHMARK(BM_RescanUnchanged)->Unit(benchmark::kMillisecond)->Iterations(20);

// (d) Export of every note into an empty folder: one read and one new file
// per note.
void BM_ExportAll(benchmark::State &state)
{
    auto store = setup().makeStore();
    store->openFolder(setup().corpus);
    bench::settle(*store);
    for (auto _ : state) {
        QTemporaryDir into;
        QElapsedTimer clock;
        clock.start();
        store->exportAll(into.path());
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    state.counters["notes"] = double(store->notes().size());
}
BENCHMARK(BM_ExportAll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// (e) Import of every corpus file into an empty folder library, to the
// rescan that makes notes of them.
void BM_ImportIntoFolder(benchmark::State &state)
{
    const QStringList files = bench::corpusNoteFiles(setup().corpus);
    qsizetype notes = 0;
    for (auto _ : state) {
        QTemporaryDir library;
        auto store = setup().makeStore();
        store->openFolder(library.path());
        bench::settle(*store);
        QElapsedTimer clock;
        clock.start();
        store->importFiles(files);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        notes = store->notes().size();
        bench::settle(*store);
    }
    state.counters["notes"] = double(notes);
}
BENCHMARK(BM_ImportIntoFolder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Writing the launch snapshot of the open corpus and waiting for it.
// What the launch's main thread pays to start watching the library: the
// whole tree at once, or the folder alone with the rest in the background
// ("ready_ms": until every folder is watched, the main thread waiting).
void BM_WatchLibrary(benchmark::State &state)
{
    const bool background = state.range(0) == 1;
    const QString corpus = bench::cachedCorpus(10000);
    QElapsedTimer ready;
    double readyMs = 0;
    for (auto _ : state) {
        std::unique_ptr<FolderWatcher> watcher;
        if (background) {
            watcher = FolderWatcher::createInBackground(corpus, 0.4, [] {}, [] {});
            state.PauseTiming();
            ready.start();
            bench::runUntil([&] { return watcher->isReady(); });
            readyMs += double(ready.nsecsElapsed()) / 1e6;
            state.ResumeTiming();
        } else {
            watcher = FolderWatcher::create(corpus, 0.4, [] {});
        }
        if (!watcher) state.SkipWithError("the library cannot be watched");
        state.PauseTiming();
        watcher.reset();
        state.ResumeTiming();
    }
    if (background) state.counters["ready_ms"] = readyMs / double(state.iterations());
}
BENCHMARK(BM_WatchLibrary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_SnapshotWrite(benchmark::State &state)
{
    auto store = setup().makeStore();
    store->openFolder(setup().corpus);
    bench::settle(*store);
    for (auto _ : state) store->writeSnapshot(true);
}
BENCHMARK(BM_SnapshotWrite)->Unit(benchmark::kMillisecond)->Iterations(5);

// The I/O floor: cat reading every file of the corpus.
void BM_CatEveryFile(benchmark::State &state)
{
    const QString corpus = setup().corpus;
    for (auto _ : state)
        QProcess::execute(u"sh"_s, {u"-c"_s, u"find \"$0\" -type f -print0 | xargs -0 cat > /dev/null"_s, corpus});
}
BENCHMARK(BM_CatEveryFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace


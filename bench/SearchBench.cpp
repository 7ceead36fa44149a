// The full-text index over the 10,000-note corpus: indexing it, then prefix
// and word queries (the best 2000 with snippets for 30, and every match as
// the store asks for it), and ripgrep counting one word in the same folder
// as a peer figure. Then the store's own search over the opened corpus, with
// the index and without, every match listed. The store works through the
// event loop, so this program has its own main.
#include "BenchStore.h"
#include "Corpus.h"

#include "Platform/CorePerf.h"
#include "Platform/Defaults.h"
#include "Store/NoteStore.h"
#include "Store/SearchIndex.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <vector>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

const QString library = u"folder:bench"_s;

// CPU time of every thread of this process so far.
double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Corpus {
    QString folder;
    QList<SearchIndex::Entry> entries;
    qint64 bytes = 0;
};

// Every note of the corpus as the first read after a folder load hands it
// over: the text already in memory.
const Corpus &corpus()
{
    static const Corpus corpus = [] {
        Corpus c;
        c.folder = bench::cachedCorpus(10000);
        for (const QString &path : bench::corpusNoteFiles(c.folder)) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) continue;
            const QByteArray bytes = file.readAll();
            c.bytes += bytes.size();
            const QString text = QString::fromUtf8(bytes);
            QString title = text.section(u'\n', 0, 0).trimmed();
            if (title.startsWith(u"# "_s)) title = title.mid(2);
            c.entries.append({path, u"1|"_s + QString::number(bytes.size()), title + u'\n' + QFileInfo(path).completeBaseName(),
                              [text] { return std::optional<QString>(text); }});
        }
        return c;
    }();
    return corpus;
}

void IndexCorpus(benchmark::State &state)
{
    const Corpus &c = corpus();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        state.ResumeTiming();
        SearchIndex index(dir.filePath(u"SearchIndex.sqlite"_s));
        benchmark::DoNotOptimize(index.update(library, c.entries));
    }
    state.SetBytesProcessed(state.iterations() * c.bytes);
    state.counters["notes"] = double(c.entries.size());
    state.counters["MB"] = double(c.bytes) / 1e6;
}
BENCHMARK(IndexCorpus)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

SearchIndex &sharedIndex()
{
    static QTemporaryDir dir;
    static SearchIndex *index = [] {
        auto *made = new SearchIndex(dir.filePath(u"SearchIndex.sqlite"_s));
        made->update(library, corpus().entries);
        // As the store leaves it after a large update: the log copied into the file.
        made->pool()->checkpoint();
        made->warmUp();
        return made;
    }();
    return *index;
}

const QList<QStringList> queries = {
    {u"co"_s, u"de"_s, u"ma"_s, u"se"_s, u"re"_s, u"pr"_s, u"su"_s, u"ca"_s},
    {u"cof"_s, u"mee"_s, u"pro"_s, u"dea"_s, u"rev"_s, u"bud"_s, u"caf"_s, u"zür"_s},
    {u"coffee morning plan"_s, u"project review deadline"_s, u"crème brûlée café"_s, u"garden recipe travel"_s,
     u"client server release"_s, u"ticket backlog demo"_s},
};

// The CPU time of every thread per query over a whole run (work a query
// leaves running beside the next one included): on a busy machine it moves
// far less than the wall time.
void reportCpuPerQuery(benchmark::State &state, double cpuStart)
{
    state.counters["all_threads_cpu_ms"] = (processCpuMs() - cpuStart) / double(state.iterations());
}

// One query per iteration, round the list; the median of all of them is
// reported beside Google Benchmark's mean, with the mean number `run` found.
template <typename Run>
void timeQueries(benchmark::State &state, const char *foundName, Run run)
{
    const QStringList &list = queries[state.range(0)];
    std::vector<double> times;
    qint64 found = 0;
    qsizetype next = 0;
    const double cpuStart = processCpuMs();
    for (auto _ : state) {
        const QString &query = list[next++ % list.size()];
        const auto start = std::chrono::steady_clock::now();
        found += run(query);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    reportCpuPerQuery(state, cpuStart);
    std::nth_element(times.begin(), times.begin() + qsizetype(times.size() / 2), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters[foundName] = double(found) / double(state.iterations());
}

void runQueries(benchmark::State &state, bool withSnippets)
{
    SearchIndex &index = sharedIndex();
    timeQueries(state, "hits", [&](const QString &query) {
        const auto found = index.search(query, library, 2000);
        if (withSnippets) {
            QStringList keys;
            for (qsizetype i = 0; i < std::min<qsizetype>(30, found.size()); ++i) keys.append(found[i].key);
            benchmark::DoNotOptimize(index.snippets(query, library, keys));
        }
        return found.size();
    });
}

void Search(benchmark::State &state) { runQueries(state, false); }
void SearchWithSnippets(benchmark::State &state) { runQueries(state, true); }
// 0: two-letter prefixes, 1: three-letter prefixes, 2: three words.
BENCHMARK(Search)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchWithSnippets)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Every match of the index for the store's complete-result queries (below),
// ranked but not sorted.
void IndexRanks(benchmark::State &state);

// The index's answer for one word, and ripgrep counting the same word in the files.
const QString word = u"deadline"_s;

void SearchOneWord(benchmark::State &state)
{
    SearchIndex &index = sharedIndex();
    for (auto _ : state) benchmark::DoNotOptimize(index.search(word, library, 2000));
}
BENCHMARK(SearchOneWord)->Unit(benchmark::kMillisecond);

void RipgrepCountOneWord(benchmark::State &state)
{
    const QString rg = QStandardPaths::findExecutable(u"rg"_s);
    if (rg.isEmpty()) {
        state.SkipWithError("ripgrep (rg) is not installed");
        return;
    }
    const QString folder = corpus().folder;
    for (auto _ : state) {
        QProcess process;
        process.start(rg, {u"-c"_s, word, folder});
        process.waitForFinished(-1);
        benchmark::DoNotOptimize(process.readAllStandardOutput());
    }
}
BENCHMARK(RipgrepCountOneWord)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The store's search over the opened corpus ----

struct StoreSetup {
    QTemporaryDir data;
    std::unique_ptr<Defaults> defaults;
    std::shared_ptr<SearchIndex> index;
    std::unique_ptr<NoteStore> store;
    double firstReadSeconds = 0; // opening, to the last note indexed

    explicit StoreSetup(bool withIndex)
    {
        defaults = std::make_unique<Defaults>(u"bench.search"_s, data.path() + u"/config"_s);
        if (withIndex) index = std::make_shared<SearchIndex>(data.path() + u"/SearchIndex.sqlite"_s);
        store = std::make_unique<NoteStore>(NoteStoreOptions{defaults.get(), false, data.path() + u"/data"_s, index});
        const QString corpus = bench::cachedCorpus(10000);
        QElapsedTimer clock;
        clock.start();
        store->openFolder(corpus);
        bench::runUntil([&] { return !store->isLoading(); });
        NoteStore::searchIndexQueue().waitForDone();
        firstReadSeconds = double(clock.nsecsElapsed()) / 1e9;
        // Past the debounced update that follows the load.
        QElapsedTimer wait;
        wait.start();
        bench::runUntil([&] { return wait.elapsed() >= 1000; });
        NoteStore::searchIndexQueue().waitForDone();
        // As the application warms its index up two seconds after opening it.
        if (index) index->warmUp();
    }
};

StoreSetup &indexedStore()
{
    static StoreSetup &setup = bench::keep(new StoreSetup(true));
    return setup;
}

StoreSetup &scanningStore()
{
    static StoreSetup &setup = bench::keep(new StoreSetup(false));
    return setup;
}

void runStoreQueries(benchmark::State &state, StoreSetup &setup)
{
    NoteStore &store = *setup.store;
    timeQueries(state, "found", [&](const QString &query) { return store.search(query, store.notes()).size(); });
}

// 0: two-letter prefixes, 1: three-letter prefixes, 2: three words.
void StoreSearchIndexed(benchmark::State &state)
{
    StoreSetup &setup = indexedStore();
    state.counters["first_read_s"] = setup.firstReadSeconds;
    runStoreQueries(state, setup);
}
BENCHMARK(StoreSearchIndexed)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The store's search as the note list asks it, every match listed: a word in
// about half of the notes ("month", of the "@every(month)" markers), a
// two-letter prefix and three words. WENK_SEARCH_TIMING=1 prints the search's
// own timing lines (index, snippets, loop) for the first query of each.
const QStringList completeQueries = {u"month"_s, u"co"_s, u"coffee morning plan"_s};

void StoreSearchComplete(benchmark::State &state)
{
    NoteStore &store = *indexedStore().store;
    const QString &query = completeQueries[state.range(0)];
    if (qEnvironmentVariableIsSet("WENK_SEARCH_TIMING")) {
        CorePerf::setLog([](const QString &line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); });
        store.search(query, store.notes());
        CorePerf::setLog({});
    }
    std::vector<double> times;
    qsizetype found = 0;
    const double cpuStart = processCpuMs();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        found = store.search(query, store.notes()).size();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    reportCpuPerQuery(state, cpuStart);
    std::nth_element(times.begin(), times.begin() + qsizetype(times.size() / 2), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["found"] = double(found);
    state.SetLabel(query.toStdString());
}
BENCHMARK(StoreSearchComplete)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// range(1) 1: each query follows a write of one document, as when a note
// was edited since the last search.
void IndexRanks(benchmark::State &state)
{
    SearchIndex &index = sharedIndex();
    const QString &query = completeQueries[state.range(0)];
    const bool afterWrite = state.range(1) == 1;
    QList<SearchIndex::Entry> entries = corpus().entries;
    qsizetype found = 0;
    std::vector<double> cpu;
    int round = 0;
    for (auto _ : state) {
        if (afterWrite) {
            state.PauseTiming();
            SearchIndex::Entry &edited = entries[round % 50];
            edited.stamp = u"edited "_s + QString::number(++round);
            index.update(library, entries, 100);
            state.ResumeTiming();
        }
        const double start = processCpuMs();
        found = index.ranks(query, library).size();
        cpu.push_back(processCpuMs() - start);
    }
    std::nth_element(cpu.begin(), cpu.begin() + qsizetype(cpu.size() / 2), cpu.end());
    state.counters["all_threads_cpu_ms"] = cpu[cpu.size() / 2];
    state.counters["hits"] = double(found);
    state.SetLabel(query.toStdString());
}
BENCHMARK(IndexRanks)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

// The first query of an index just opened over the corpus's file: new
// connections, with nothing of their own read yet (the file's pages are in
// the system's cache). Wall time and the CPU time of all threads, medians.
// range(1) 1: after the warm-up that the application runs once it opened the index.
void IndexFirstQuery(benchmark::State &state)
{
    const QString path = sharedIndex().pool()->path();
    const QString &query = completeQueries[state.range(0)];
    std::vector<double> times, cpu;
    qsizetype found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto index = std::make_unique<SearchIndex>(path);
        index->holdings(library);
        if (state.range(1) == 1) index->warmUp();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = processCpuMs();
        found = index->ranks(query, library).size();
        cpu.push_back(processCpuMs() - cpuStart);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        state.PauseTiming();
        index.reset();
        state.ResumeTiming();
    }
    std::nth_element(times.begin(), times.begin() + qsizetype(times.size() / 2), times.end());
    std::nth_element(cpu.begin(), cpu.begin() + qsizetype(cpu.size() / 2), cpu.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["all_threads_cpu_ms"] = cpu[cpu.size() / 2];
    state.counters["hits"] = double(found);
    state.SetLabel(query.toStdString());
}
BENCHMARK(IndexFirstQuery)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(10);

// Every text read from its file and folded, as when the index cannot be opened.
void StoreSearchScanning(benchmark::State &state) { runStoreQueries(state, scanningStore()); }
BENCHMARK(StoreSearchScanning)->DenseRange(1, 2)->Unit(benchmark::kMillisecond)->Iterations(4);

// Every debounced index update first makes one entry per note (on the index's queue).
void IndexEntriesOfTheLibrary(benchmark::State &state)
{
    const QList<Note> &notes = indexedStore().store->notes();
    for (auto _ : state) {
        QList<SearchIndex::Entry> entries;
        entries.reserve(notes.size());
        for (const Note &note : notes) entries.append(NoteStore::indexEntry(note));
        benchmark::DoNotOptimize(entries);
    }
    state.counters["notes"] = double(notes.size());
}
BENCHMARK(IndexEntriesOfTheLibrary)->Unit(benchmark::kMillisecond);

} // namespace


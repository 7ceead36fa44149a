// The synced library's database over the 10,000-note corpus: every note
// inserted as a new row in one write (targets: under 6 s), all signatures
// (20 ms) and all notes loaded from them (400 ms), a search of three word
// starts from a title (median 10 ms), an edit saved as one call (median
// 3 ms) and a 1 MB note moved to the Trash and back (8 ms). Also: locking a
// note, whose plain text is then purged from the full-text table and the log.
#include "Corpus.h"

#include "Database/LocalStore.h"
#include "Database/SyncedLibrary.h"
#include "Store/BodyLoader.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

struct CorpusNote {
    QString relPath;
    QString text;
};

// Reads the files once, at the first call, and keeps them in memory, so the benchmarks that insert
// them do not measure reading from the disk. Paths are relative to the corpus folder.
const QList<CorpusNote> &corpus()
{
    static const QList<CorpusNote> notes = [] {
        const QString root = bench::cachedCorpus(10000);
        const QDir folder(root);
        QList<CorpusNote> list;
        for (const QString &path : bench::corpusNoteFiles(root)) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(path));
            list.append({folder.relativeFilePath(path), QString::fromUtf8(file.readAll())});
        }
        return list;
    }();
    return notes;
}

const QDateTime created = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);

// All notes go through a single write() call. The creation times lie one second apart, in the
// order of the sorted paths, so no two notes share one.
void insertCorpus(const LocalStore &store)
{
    store.write([](DatabaseConnection &db) {
        int i = 0;
        for (const CorpusNote &note : corpus())
            LocalStore::insertNote(db, StoredNote::make(note.text, note.relPath, QUuid::createUuid(), created.addSecs(i++)));
    });
}

// The folder is declared before the store, so the database is closed before its folder is deleted.
struct Filled {
    QTemporaryDir dir;
    std::shared_ptr<LocalStore> store;
    Filled() : store(LocalStore::open(dir.filePath(u"Synced.sqlite"_s))) { insertCorpus(*store); }
};

// One library, filled at the first call and shared by all benchmarks here except the insert.
// Changes stay in it: the edits of BM_SaveBody and the bodies replaced by BM_LockNote are seen by
// whatever runs later, so the order of registration matters.
Filled &filled()
{
    static Filled instance;
    return instance;
}

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Takes the times by value because it sorts them. There has to be at least one. For an even number
// the median is the upper of the two middle ones: index 100 of 200.
void reportTimes(benchmark::State &state, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["max_ms"] = times.back();
}

void BM_InsertAllInOneWrite(benchmark::State &state)
{
    qint64 bytes = 0;
    // Counts UTF-8 bytes, since the strings hold UTF-16. Calling corpus() here also loads the
    // files before the timed loop.
    for (const CorpusNote &note : corpus()) bytes += note.text.toUtf8().size();
    for (auto _ : state) {
        // Making the folder and opening an empty database are kept out of the time.
        state.PauseTiming();
        QTemporaryDir dir;
        const auto store = LocalStore::open(dir.filePath(u"Synced.sqlite"_s));
        state.ResumeTiming();
        insertCorpus(*store);
    }
    state.counters["notes"] = double(corpus().size());
    state.counters["MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_InsertAllInOneWrite)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_AllSignatures(benchmark::State &state)
{
    // The first call fills the library, so it has to stand outside the loop.
    const auto &store = filled().store;
    for (auto _ : state)
        benchmark::DoNotOptimize(store->read([](DatabaseConnection &db) { return SyncedLibrary::allSignatures(db); }));
}
BENCHMARK(BM_AllSignatures)->Unit(benchmark::kMillisecond);

void BM_LoadAllNotes(benchmark::State &state)
{
    const auto &store = filled().store;
    // Read once before the loop, so only loading the notes from their signatures is timed.
    const auto signatures = store->read([](DatabaseConnection &db) { return SyncedLibrary::allSignatures(db); });
    // One loader serves all iterations. It fetches a body by its id in a read of its own, through
    // a reference to the shared store, which lives until the program ends.
    auto loader = std::make_shared<BodyLoader>(BodyLoader::defaultMaxEntries, BodyLoader::defaultMaxBytes,
                                               [&](const QUuid &id, const QString &) {
                                                   return store->read([&](DatabaseConnection &db) {
                                                       return LocalStore::readStoredBody(db, id);
                                                   });
                                               });
    for (auto _ : state) {
        const auto notes = SyncedLibrary::loadNotes(signatures, *store, loader, 256);
        if (notes.size() != signatures.size()) state.SkipWithError("notes went missing");
    }
    state.counters["notes"] = double(signatures.size());
}
BENCHMARK(BM_LoadAllNotes)->Unit(benchmark::kMillisecond);

void BM_SearchThreeWordStarts(benchmark::State &state)
{
    const auto &store = filled().store;
    // The starts of three words of a title, as a user types them.
    QString query;
    for (const StoredNote &note : store->allNotes()) {
        const QStringList words = note.title.split(u' ', Qt::SkipEmptyParts);
        // Takes the first title with three words of four characters or more: "Garden recipe 1234"
        // gives the query "Gard reci 1234". Shorter words are passed over, as they would be
        // searched for whole and not by their start. If no title fits, the query stays empty.
        if (words.size() < 3 || note.isLocked || note.isTrashed) continue;
        if (std::any_of(words.begin(), words.begin() + 3, [](const QString &w) { return w.size() < 4; })) continue;
        for (int i = 0; i < 3; ++i) query += words[i].left(4) + u' ';
        break;
    }
    std::vector<double> times;
    qint64 found = 0;
    for (auto _ : state) {
        // Each search is timed by itself because the benchmark reports only a mean, and the target
        // is a median.
        const auto start = std::chrono::steady_clock::now();
        const auto rows = store->read([&](DatabaseConnection &db) { return LocalStore::search(db, query, 50); });
        times.push_back(millisecondsSince(start));
        found += rows.size();
    }
    reportTimes(state, times);
    // The average number of rows per search; a zero here shows that the time was measured on a
    // search that found nothing.
    state.counters["found"] = double(found) / double(state.iterations());
    state.SetLabel(query.trimmed().toStdString());
}
BENCHMARK(BM_SearchThreeWordStarts)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_SaveBody(benchmark::State &state)
{
    const auto &store = filled().store;
    // A note of a few kilobytes, edited a character at a time with the
    // store's version window.
    QUuid id;
    QString text;
    for (const StoredNote &note : store->allNotes()) {
        // Sizes are in UTF-16 units, not bytes. The first note in the range is edited in all
        // iterations.
        if (note.body.size() < 3000 || note.body.size() > 6000 || note.isLocked) continue;
        id = note.id;
        text = note.body;
        break;
    }
    std::vector<double> times;
    int typed = 0;
    for (auto _ : state) {
        // Typing in the middle, before the clock starts, makes each save carry a changed body. The
        // letters run from a to z and start over, and typed also moves the date of the save on by
        // one second.
        text.insert(text.size() / 2, QChar(u'a' + typed++ % 26));
        const auto start = std::chrono::steady_clock::now();
        store->saveBody(id, text, created.addSecs(typed), 300);
        times.push_back(millisecondsSince(start));
    }
    reportTimes(state, times);
}
BENCHMARK(BM_SaveBody)->Unit(benchmark::kMillisecond)->Iterations(1000);

void BM_TrashLargeNote(benchmark::State &state)
{
    const auto &store = filled().store;
    QUuid id;
    QString largest;
    for (const StoredNote &note : store->allNotes()) {
        // Keeps the first of the longest bodies; the copy in largest serves both this comparison
        // and the size reported at the end.
        if (note.body.size() <= largest.size()) continue;
        id = note.id;
        largest = note.body;
    }
    std::vector<double> times;
    bool trashed = false;
    for (auto _ : state) {
        // Odd rounds move the note to the Trash and even ones take it back, so the median covers
        // both directions. An even number of iterations ends with the note out of the Trash.
        trashed = !trashed;
        const auto start = std::chrono::steady_clock::now();
        // The number of times recorded so far serves as the clock: each move is dated one second
        // after the one before.
        store->setTrashed(id, trashed, created.addSecs(times.size()));
        times.push_back(millisecondsSince(start));
    }
    reportTimes(state, times);
    state.counters["MB"] = double(largest.toUtf8().size()) / 1e6;
}
BENCHMARK(BM_TrashLargeNote)->Unit(benchmark::kMillisecond)->Iterations(40);

// A body turned into the locked form: the save, then the purge of its plain
// words ('optimize' of the whole full-text table and a checkpoint).
void BM_LockNote(benchmark::State &state)
{
    const auto &store = filled().store;
    QList<StoredNote> notes;
    for (const StoredNote &note : store->allNotes())
        if (!note.isLocked && note.body.size() > 2000 && notes.size() < 10) notes.append(note);
    // The notes were copied before the loop, so they still hold their old bodies. Up to ten are
    // taken in turn; with more iterations than notes the index wraps, and the save would then meet
    // a note that is already locked.
    qsizetype next = 0;
    for (auto _ : state) {
        const StoredNote &note = notes[next++ % notes.size()];
        // The same short locked body replaces each note's text, so the differences between rounds
        // come from the plain text that has to go.
        store->saveBody(note.id, u"🔒 Sealed\nwenk-locked:v1:c2VhbGVk"_s, created, 300);
    }
}
BENCHMARK(BM_LockNote)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

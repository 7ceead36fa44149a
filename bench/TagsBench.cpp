// Tag and to-do edits over a 10,000-note library: renaming the most used tag
// (every note that has it is rewritten and checked), removing it, and ticking
// a to-do in the largest note. The notes are held by a built-in library in a
// private data folder, so the shared corpus files are never written.
#include "BenchStore.h"
#include "Corpus.h"

#include "Platform/Defaults.h"
#include "Store/NoteStore.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

QString readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

struct Setup {
    QTemporaryDir data;
    std::unique_ptr<Defaults> defaults;
    QList<Note> notes;
    QString commonTag; // the tag the most notes have (sub-tags counted)
    QUuid largest;     // the largest note

    Setup()
    {
        defaults = std::make_unique<Defaults>(u"bench.tags"_s, data.path() + u"/config"_s);
        const QString corpus = bench::cachedCorpus(10000);
        const QString large = bench::largestCorpusNote(corpus);
        const QDateTime date(QDate(2026, 1, 1), QTime(9, 0));
        QHash<QString, int> counts;
        for (const QString &path : bench::corpusNoteFiles(corpus)) {
            notes.append(Note(QUuid::createUuid(), readAll(path), date));
            if (path == large) largest = notes.last().id;
            QSet<QString> roots;
            for (const QString &tag : notes.last().tags()) roots.insert(tag.section(u'/', 0, 0));
            for (const QString &root : std::as_const(roots)) ++counts[root];
        }
        commonTag = std::max_element(counts.cbegin(), counts.cend()).key();
    }

    std::unique_ptr<NoteStore> makeStore() const
    {
        auto store = std::make_unique<NoteStore>(NoteStoreOptions{defaults.get(), false, data.path() + u"/data"_s});
        store->loadBuiltIn();
        store->setNotes(notes);
        return store;
    }
};

Setup &setup()
{
    static Setup &instance = bench::keep(new Setup);
    return instance;
}

int notesTagged(const NoteStore &store, const QString &name)
{
    return int(std::count_if(store.notes().cbegin(), store.notes().cend(), [&](const Note &note) {
        return std::any_of(note.tags().cbegin(), note.tags().cend(), [&](const QString &tag) {
            return tag == name || tag.startsWith(name + u'/');
        });
    }));
}

// One rename of the most used tag and its sub-tags; the next iteration renames it back.
void BM_RenameCommonTag(benchmark::State &state)
{
    auto store = setup().makeStore();
    const QString names[2] = {setup().commonTag, u"renamed"_s};
    const int tagged = notesTagged(*store, names[0]);
    int turn = 0;
    for (auto _ : state) {
        store->rewriteTag(names[turn], std::nullopt, names[1 - turn]);
        turn = 1 - turn;
    }
    state.counters["notes"] = double(tagged);
}
BENCHMARK(BM_RenameCommonTag)->Unit(benchmark::kMillisecond)->Iterations(10);

// Removing the most used tag from every note (a fresh library each time).
void BM_DeleteCommonTag(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto store = setup().makeStore();
        state.ResumeTiming();
        store->deleteTag(setup().commonTag);
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DeleteCommonTag)->Unit(benchmark::kMillisecond)->Iterations(5);

// Ticking and unticking a to-do line in the largest note (about 1 MB).
void BM_ToggleInLargeNote(benchmark::State &state)
{
    auto store = setup().makeStore();
    const auto note = store->note(setup().largest);
    if (!note || note->tasks().isEmpty()) {
        state.SkipWithError("the largest note has no to-do");
        return;
    }
    const int line = note->tasks().last().line;
    for (auto _ : state) store->toggleTask(setup().largest, line);
    state.counters["bytes"] = double(note->text().size());
}
BENCHMARK(BM_ToggleInLargeNote)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace


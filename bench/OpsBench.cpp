// Note and folder operations in a 10,000-note folder library: each ends with
// the store remapping what moved and rescanning at once. Works on a copy of
// the shared corpus, since the operations change files.
#include "BenchStore.h"

#include "Platform/Defaults.h"
#include "Platform/FileIO.h"
#include "Store/NoteStore.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

struct Setup {
    bench::CorpusStore corpus{u"bench.ops"_s};
    NoteStore *store = corpus.store.get();
};

Setup &setup()
{
    static Setup &instance = bench::keep(new Setup);
    return instance;
}

qsizetype notesIn(const NoteStore &store, const QString &folder)
{
    return std::count_if(store.notes().cbegin(), store.notes().cend(), [&](const Note &note) {
        return TreeNode::isWithin(note.folderPath, folder);
    });
}

// Renaming the largest top-level folder (about 2,500 notes) and back: every
// note below it gets a new path.
void BM_RenameFolder(benchmark::State &state)
{
    NoteStore &store = *setup().store;
    state.counters["notes moved"] = double(notesIn(store, u"Work"_s));
    for (auto _ : state) {
        if (!store.renameFolder(u"Work"_s, u"Jobs"_s) || !store.renameFolder(u"Jobs"_s, u"Work"_s))
            state.SkipWithError("rename failed");
    }
    state.counters["renames"] = benchmark::Counter(double(state.iterations() * 2), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenameFolder)->Unit(benchmark::kMillisecond)->Iterations(10);

// A named note: written, renamed after its title, remapped; then deleted.
void BM_CreateNamedAndDelete(benchmark::State &state)
{
    NoteStore &store = *setup().store;
    int n = 0;
    for (auto _ : state) {
        const Note made = store.createNamed(u"Bench note %1"_s.arg(++n), u"Home"_s);
        store.deletePermanently(made.id);
    }
}
BENCHMARK(BM_CreateNamedAndDelete)->Unit(benchmark::kMillisecond)->Iterations(20);

// Moving one note to another folder and back.
void BM_MoveNote(benchmark::State &state)
{
    NoteStore &store = *setup().store;
    const QUuid id = store.notes().constFirst().id;
    const QString home = store.notes().constFirst().folderPath;
    const QString other = home == u"Reading"_s ? u"Journal"_s : u"Reading"_s;
    for (auto _ : state) {
        store.moveNote(id, other);
        store.moveNote(id, home);
    }
}
BENCHMARK(BM_MoveNote)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace


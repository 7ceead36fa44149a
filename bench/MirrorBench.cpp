// The folder mirror over the 10,000-note corpus as files: a cold import into
// an empty database (target: under 4 s), a warm pass with nothing changed
// (30 ms, no body read), an export of 1,000 changed notes (1 s) and one
// import after 500 files were touched (150 ms).
#include "Corpus.h"

#include "Cloud/FolderMirror.h"
#include "Database/LocalStore.h"
#include "Platform/FileIO.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

// A private copy of the corpus folder, so passes may write it.
const QString &folder()
{
    // Declared before `path`, which is made from it; the folder lasts as long as the program and
    // is removed at its end.
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString copy = dir.path() + u"/Notes"_s;
        FileIO::copy(bench::cachedCorpus(10000), copy);
        return copy;
    }();
    return path;
}

// `store` comes before `mirror`, whose initialiser uses it. The pass in the constructor brings the
// corpus in, so the benchmarks that share this start with database and folder in step.
struct Mirrored {
    std::shared_ptr<LocalStore> store = LocalStore::inMemory();
    std::shared_ptr<FolderMirror> mirror =
        FolderMirror::make(folder(), store, u"Bench"_s, FolderMirror::DeleteMode::remove);
    Mirrored() { mirror->runPass(); }
};

Mirrored &mirrored()
{
    // Built at the first call and shared by the benchmarks after ColdImport, so the changes one
    // makes are still there for the next.
    static Mirrored m;
    return m;
}

void ColdImport(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto store = LocalStore::inMemory();
        auto mirror = FolderMirror::make(folder(), store, u"Bench"_s, FolderMirror::DeleteMode::remove);
        state.ResumeTiming();
        const FolderMirror::Report report = mirror->importChanges();
        state.counters["notes"] = double(report.imported);
    }
}
BENCHMARK(ColdImport)->Unit(benchmark::kMillisecond)->Iterations(1);

void WarmPass(benchmark::State &state)
{
    Mirrored &m = mirrored();
    for (auto _ : state) {
        const FolderMirror::Report report = m.mirror->runPass();
        if (!report.isEmpty()) state.SkipWithError("a pass over an unchanged folder changed something");
    }
}
BENCHMARK(WarmPass)->Unit(benchmark::kMillisecond);

void ExportChanged(benchmark::State &state)
{
    Mirrored &m = mirrored();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        const QList<StoredNote> notes = m.store->allNotes();
        // All changes go in through one write() call. The notes are read anew each round, so the
        // lines add up: after round 2 a body ends with both "round 1" and "round 2", and every
        // export has new text to write.
        m.store->write([&](DatabaseConnection &db) {
            for (qsizetype i = 0; i < notes.size() && i < 1000; ++i) {
                StoredNote note = notes[i];
                note.setBody(db, note.body + u"\nround "_s + QString::number(round) + u'\n');
                LocalStoreRecord::update(db, note);
            }
        });
        state.ResumeTiming();
        const FolderMirror::Report report = m.mirror->exportChanges();
        state.counters["written"] = double(report.written);
    }
}
BENCHMARK(ExportChanged)->Unit(benchmark::kMillisecond)->Iterations(2);

void TouchedFiles(benchmark::State &state)
{
    Mirrored &m = mirrored();
    const QStringList files = bench::corpusNoteFiles(folder());
    for (auto _ : state) {
        state.PauseTiming();
        for (qsizetype i = 0; i < files.size() && i < 500; ++i) {
            struct stat st {};
            const QByteArray path = QFile::encodeName(files[i]);
            ::stat(path.constData(), &st);
            // utimensat takes the access time first, then the modification time. The second is
            // raised by 1 s from the file's current value, so each iteration leaves a later time
            // than the last, while the contents stay the same.
            struct timespec times[2] = {st.st_atim, st.st_mtim};
            times[1].tv_sec += 1;
            ::utimensat(AT_FDCWD, path.constData(), times, 0);
        }
        state.ResumeTiming();
        const FolderMirror::Report report = m.mirror->importChanges();
        // Only the times differ, so an import that reports anything has taken a touched file for
        // an edited one.
        if (!report.isEmpty()) state.SkipWithError("touched files changed notes");
    }
}
BENCHMARK(TouchedFiles)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

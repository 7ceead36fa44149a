// The platform layers every subsystem leans on: the ICU regular expressions
// over note text, string folding, atomic writes and the binary property
// lists of the launch snapshot.
#include "Corpus.h"

#include "Platform/FileIO.h"
#include "Platform/PropertyList.h"
#include "Platform/Regex.h"
#include "Platform/Text.h"
#include "Store/LibrarySnapshot.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <QtConcurrent/QtConcurrentMap>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

// Joins the corpus notes into one long string, built on the first call and reused by the text
// benchmarks. Each benchmark fetches it before its loop, so reading the files stays out of the
// timing.
const QString &sampleText()
{
    static const QString text = [] {
        QString all;
        for (const QString &path : bench::corpusNoteFiles(bench::cachedCorpus(1000))) {
            // The limit counts UTF-16 units and is checked before a file is added, so the last
            // file goes in whole and the text may end somewhat above 4,000,000.
            if (all.size() >= 4'000'000) break;
            QFile f(path);
            if (f.open(QIODevice::ReadOnly)) all += QString::fromUtf8(f.readAll());
        }
        return all;
    }();
    return text;
}

void RegexFindAllTags(benchmark::State &state)
{
    // The lookbehind rejects a # that follows a word character or another #: "a#b" and "##x" give
    // no match, while "#work/home" captures "work/home".
    static const Regex tag(u"(?<![\\w#])#([\\p{L}\\p{N}_/-]+)"_s);
    const QString &text = sampleText();
    for (auto _ : state) {
        int n = 0;
        tag.forEachMatch(text, [&](const Regex::Match &) { return ++n, true; });
        benchmark::DoNotOptimize(n);
    }
    // A QString holds two bytes per UTF-16 unit, hence the factor of 2.
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(RegexFindAllTags)->Unit(benchmark::kMillisecond);

void RegexFirstMatchPerLine(benchmark::State &state)
{
    // Matches "  - [x] done" but not "-[ ] done", since a space must stand between the bullet and
    // the box.
    static const Regex task(u"^(\\s*)[-*+] \\[([ xX])\\] "_s);
    // Split before the loop, so only the matching is timed; ^ then anchors at the start of each
    // separate string.
    const QStringList lines = sampleText().left(500'000).split(u'\n');
    for (auto _ : state) {
        int n = 0;
        for (const QString &line : lines) n += task.firstMatch(line) ? 1 : 0;
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * lines.size());
}
BENCHMARK(RegexFirstMatchPerLine)->Unit(benchmark::kMillisecond);

void FoldText(benchmark::State &state)
{
    const QString text = sampleText().left(1'000'000);
    for (auto _ : state) benchmark::DoNotOptimize(Text::folded(text));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(FoldText)->Unit(benchmark::kMillisecond);

void AtomicWrite(benchmark::State &state)
{
    // The folder is removed when the function returns. Every iteration writes the same path, so
    // later ones meet a file that is already there.
    QTemporaryDir dir;
    const QString text = sampleText().left(state.range(0));
    const QString path = dir.filePath(u"note.md"_s);
    for (auto _ : state) FileIO::write(text, path);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
// The sizes are 4,096 and 102,400, taken by sampleText().left() as UTF-16 units.
BENCHMARK(AtomicWrite)->Arg(4 << 10)->Arg(100 << 10)->Unit(benchmark::kMicrosecond);

// The launch snapshot of the 10,000-note corpus, its notes derived from their
// files as a folder load does.
const LibrarySnapshot &corpusSnapshot()
{
    static const LibrarySnapshot snapshot = [] {
        const QString root = bench::cachedCorpus(10000);
        const QStringList files = bench::corpusNoteFiles(root);
        // A fixed date, and below it ids derived from the path, give the same ids and dates on
        // each run over the same paths.
        const QDateTime created(QDate(2025, 3, 1), QTime(9, 0));
        LibrarySnapshot s;
        s.root = root;
        // The mapping runs on several threads, so the lambda only reads what it captures; the
        // results keep the order of the files.
        s.notes = QtConcurrent::blockingMapped<QList<Note::Snapshot>>(files, [&](const QString &path) {
            QFile f(path);
            const QString text = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
            Note note(QUuid::createUuidV5(QUuid(), path), text, created, created.addSecs(path.size()), path);
            // With root "/c", "/c/Work/Plans/a.md" becomes "Work/Plans"; a file directly in the
            // root gets an empty folder path. The + 1 skips the slash after the root, which must
            // not end in one itself.
            note.folderPath = path.mid(root.size() + 1).section(u'/', 0, -2);
            return *note.snapshot();
        });
        // Lists each folder that directly holds a note once; a parent holding only subfolders is
        // not added, nor is the root.
        for (const Note::Snapshot &note : std::as_const(s.notes))
            if (!note.folderPath.isEmpty() && !s.folders.contains(note.folderPath)) s.folders.append(note.folderPath);
        std::sort(s.folders.begin(), s.folders.end());
        return s;
    }();
    return snapshot;
}

void SnapshotKeyedForm(benchmark::State &state)
{
    const LibrarySnapshot &snapshot = corpusSnapshot();
    for (auto _ : state) benchmark::DoNotOptimize(snapshot.encoded());
    state.counters["notes"] = double(snapshot.notes.size());
}
BENCHMARK(SnapshotKeyedForm)->Unit(benchmark::kMillisecond);

void SnapshotEncodeBinary(benchmark::State &state)
{
    // The tree is built once, outside the loop, so only turning it into bytes is timed.
    const QVariant tree = corpusSnapshot().encoded();
    qsizetype size = 0;
    for (auto _ : state) {
        const auto data = PropertyList::encodeBinary(tree);
        size = data ? data->size() : 0;
        benchmark::DoNotOptimize(data);
    }
    state.counters["MB"] = double(size) / 1e6;
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(SnapshotEncodeBinary)->Unit(benchmark::kMillisecond);

// What a warm launch waits for before it lists the notes: the snapshot's
// file read back into records (the launch maps the file; here it is held).
void SnapshotDecode(benchmark::State &state)
{
    const auto data = PropertyList::encodeBinary(corpusSnapshot().encoded());
    if (!data) {
        state.SkipWithError("the snapshot did not encode");
        return;
    }
    qsizetype notes = 0;
    for (auto _ : state) {
        // A failed decode sets the count to 0, which the comparison after the loop reports as an
        // error.
        const auto snapshot = LibrarySnapshot::fromPropertyList(*data);
        notes = snapshot ? snapshot->notes.size() : 0;
        benchmark::DoNotOptimize(snapshot);
    }
    if (notes != corpusSnapshot().notes.size()) state.SkipWithError("the snapshot did not decode whole");
    state.counters["notes"] = double(notes);
    state.SetBytesProcessed(state.iterations() * data->size());
}
BENCHMARK(SnapshotDecode)->Unit(benchmark::kMillisecond);

} // namespace

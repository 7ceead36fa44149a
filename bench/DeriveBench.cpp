// What a note's derived fields cost on the largest notes of a library.
#include "Corpus.h"

#include "Model/Note.h"
#include "Model/TagParser.h"
#include "Store/BodyLoader.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

// The largest note of the 10,000-note corpus (one of its notes of about 1 MB).
const QByteArray &largeNoteUtf8()
{
    static const QByteArray bytes = [] {
        QFile file(bench::largestCorpusNote(bench::cachedCorpus(10000)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return bytes;
}

const QString &largeNote()
{
    static const QString text = QString::fromUtf8(largeNoteUtf8());
    return text;
}

void TagParserMatchesLargeNote(benchmark::State &state)
{
    const QString &text = largeNote();
    qsizetype found = 0;
    for (auto _ : state) {
        const auto matches = TagParser::matches(text);
        found = matches.size();
        benchmark::DoNotOptimize(matches.data());
    }
    state.counters["tags"] = double(found);
    state.SetBytesProcessed(state.iterations() * largeNoteUtf8().size());
}
BENCHMARK(TagParserMatchesLargeNote)->Unit(benchmark::kMillisecond);

void TagParserTagsLargeNote(benchmark::State &state)
{
    const QString &text = largeNote();
    for (auto _ : state) benchmark::DoNotOptimize(TagParser::tags(text));
    state.SetBytesProcessed(state.iterations() * largeNoteUtf8().size());
}
BENCHMARK(TagParserTagsLargeNote)->Unit(benchmark::kMillisecond);

// The editor's path: code ranges once, then matches with them.
void TagParserCodeRangesLargeNote(benchmark::State &state)
{
    const QString &text = largeNote();
    for (auto _ : state) benchmark::DoNotOptimize(TagParser::codeRanges(text));
    state.SetBytesProcessed(state.iterations() * largeNoteUtf8().size());
}
BENCHMARK(TagParserCodeRangesLargeNote)->Unit(benchmark::kMillisecond);

// Every note of the 10,000-note corpus, read into memory once: its path,
// its text and its size in UTF-8.
struct CorpusNote {
    QString path;
    QString text;
    qint64 bytes = 0;
};

const QList<CorpusNote> &corpusNotes()
{
    static const QList<CorpusNote> notes = [] {
        QList<CorpusNote> out;
        for (const QString &path : bench::corpusNoteFiles(bench::cachedCorpus(10000)))
            out.append({path, BodyLoader::readFile(path).value_or(QString()), QFileInfo(path).size()});
        return out;
    }();
    return notes;
}

// A note per corpus file, with its path (the display rule looks at the file
// name); the timed loop derives each from its text, as a folder load does
// after reading the files.
QList<Note> notesFor(const QList<CorpusNote> &corpus)
{
    QList<Note> notes;
    notes.reserve(corpus.size());
    for (const CorpusNote &c : corpus)
        notes.append(Note(QUuid::createUuid(), QString(), QDateTime(), std::nullopt, c.path));
    return notes;
}

void deriveAll(benchmark::State &state, const QList<CorpusNote> &corpus)
{
    QList<Note> notes = notesFor(corpus);
    qint64 bytes = 0;
    for (const CorpusNote &c : corpus) bytes += c.bytes;
    for (auto _ : state) {
        for (qsizetype i = 0; i < corpus.size(); ++i) notes[i].deriveHead(corpus[i].text);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["notes"] = double(corpus.size());
    // Seconds per note, shown with an SI prefix ("40u" is 40 µs).
    state.counters["per_note"] = benchmark::Counter(double(corpus.size()),
                                                    benchmark::Counter::kIsIterationInvariantRate
                                                        | benchmark::Counter::kInvert);
}

// The whole corpus, single thread.
void DeriveHeadCorpus(benchmark::State &state)
{
    deriveAll(state, corpusNotes());
}
BENCHMARK(DeriveHeadCorpus)->Unit(benchmark::kMillisecond);

// The three largest notes (about 1 MB each) on their own: their per-byte cost
// against the corpus average shows whether long notes cost more than their share.
void DeriveHeadLargeNote(benchmark::State &state)
{
    QList<CorpusNote> bySize = corpusNotes();
    std::sort(bySize.begin(), bySize.end(), [](const CorpusNote &a, const CorpusNote &b) { return a.bytes > b.bytes; });
    const qsizetype rank = state.range(0);
    if (rank >= bySize.size()) {
        state.SkipWithError("the corpus has fewer notes");
        return;
    }
    state.SetLabel(QFileInfo(bySize[rank].path).fileName().toStdString());
    deriveAll(state, {bySize[rank]});
}
BENCHMARK(DeriveHeadLargeNote)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Notes of one hostile line (a shared folder can hold any): each once cost
// seconds to minutes, at every launch, where a pattern looked to the line's
// end once per unit. Each should cost what reading its bytes does.
struct Pathological {
    const char *label;
    QString text;
};

const QList<Pathological> &pathologicalNotes()
{
    static const QList<Pathological> notes = [] {
        QStringList levels;
        for (int i = 0; i < 50000; ++i) levels.append(u"a"_s);
        return QList<Pathological>{
            {"200 KB of [a](", u"Links\n"_s + u"[a]("_s.repeated(50000)},
            {"800 KB of @remind(", u"Reminders\n- [ ] "_s + u"@remind("_s.repeated(100000)},
            {"tag of 50,000 levels", u"Tag\n#"_s + levels.join(u'/')},
        };
    }();
    return notes;
}

void DerivePathologicalLine(benchmark::State &state)
{
    const Pathological &note = pathologicalNotes().at(state.range(0));
    state.SetLabel(note.label);
    Note derived(QUuid::createUuid(), QString(), QDateTime(), std::nullopt, std::nullopt);
    for (auto _ : state) {
        derived.deriveHead(note.text);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * note.text.toUtf8().size());
}
BENCHMARK(DerivePathologicalLine)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// What every cached list of the store pays per note it holds: a copy of each
// derived note of the corpus into a new list.
void CopyCorpusNotes(benchmark::State &state)
{
    const QList<CorpusNote> &corpus = corpusNotes();
    QList<Note> notes = notesFor(corpus);
    for (qsizetype i = 0; i < corpus.size(); ++i) notes[i].deriveHead(corpus[i].text);
    for (auto _ : state) {
        QList<Note> copies;
        copies.reserve(notes.size());
        for (const Note &note : std::as_const(notes)) copies.append(note);
        benchmark::DoNotOptimize(copies.data());
    }
    state.counters["per_note"] = benchmark::Counter(double(notes.size()), benchmark::Counter::kIsIterationInvariantRate
                                                                             | benchmark::Counter::kInvert);
}
BENCHMARK(CopyCorpusNotes)->Unit(benchmark::kMillisecond);

} // namespace

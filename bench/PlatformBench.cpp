// The platform layers every subsystem leans on: the ICU regular expressions
// over note text, string folding and atomic writes.
#include "Corpus.h"

#include "Platform/FileIO.h"
#include "Platform/Regex.h"
#include "Platform/Text.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

const QString &sampleText()
{
    static const QString text = [] {
        QString all;
        for (const QString &path : bench::corpusNoteFiles(bench::cachedCorpus(1000))) {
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
    static const Regex tag(u"(?<![\\w#])#([\\p{L}\\p{N}_/-]+)"_s);
    const QString &text = sampleText();
    for (auto _ : state) {
        int n = 0;
        tag.forEachMatch(text, [&](const Regex::Match &) { return ++n, true; });
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(RegexFindAllTags)->Unit(benchmark::kMillisecond);

void RegexFirstMatchPerLine(benchmark::State &state)
{
    static const Regex task(u"^(\\s*)[-*+] \\[([ xX])\\] "_s);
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
    QTemporaryDir dir;
    const QString text = sampleText().left(state.range(0));
    const QString path = dir.filePath(u"note.md"_s);
    for (auto _ : state) FileIO::write(text, path);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(AtomicWrite)->Arg(4 << 10)->Arg(100 << 10)->Unit(benchmark::kMicrosecond);

} // namespace

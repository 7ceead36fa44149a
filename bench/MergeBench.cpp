// The three-way merge of the corpus's largest note (about 1 MB) with one-line
// edits on both sides at separate places.
#include "Corpus.h"

#include "Model/TextMerge.h"

#include <benchmark/benchmark.h>

#include <QFile>

#include <sys/resource.h>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

const QString &largeNote()
{
    // Read once and kept, so both runs merge the same text; a file that cannot be opened gives an
    // empty string.
    static const QString text = [] {
        QFile file(bench::largestCorpusNote(bench::cachedCorpus(10000)));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    return text;
}

// The note with `edits` of its lines changed, evenly spread, starting at
// `phase` (0 or 1: the two sides edit lines half a spacing apart).
QString edited(const QString &text, qsizetype edits, int phase)
{
    const QList<QStringView> lines = TextMerge::splitLines(text);
    // Needs at least one edit and no more edits than lines, as both `edits` and `spacing` are
    // divisors.
    const qsizetype spacing = lines.size() / edits;
    QString out;
    out.reserve(text.size() + edits * 16);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringView line = lines[i];
        if (i % spacing == phase * (spacing / 2) && i / spacing < edits) {
            // The mark goes before the newline, so the line count stays the same.
            const qsizetype body = line.endsWith(u'\n') ? line.size() - 1 : line.size();
            out.append(line.first(body));
            out.append(phase ? u" (theirs)"_s : u" (mine)"_s);
            out.append(line.sliced(body));
        } else {
            out.append(line);
        }
    }
    return out;
}

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // A high-water mark for the whole process, in kilobytes on Linux. It never falls, so
    // peak_rise_mb shows only what the merges add above everything that ran before.
    return usage.ru_maxrss;
}

void MergeLargeNote(benchmark::State &state)
{
    const QString &base = largeNote();
    const qsizetype edits = state.range(0);
    const QString mine = edited(base, edits, 0);
    const QString theirs = edited(base, edits, 1);
    const long before = peakKilobytes();
    qsizetype length = 0;
    for (auto _ : state) {
        const TextMerge::Result merged = TextMerge::merge(base, mine, theirs);
        if (!merged) {
            state.SkipWithError("the edits collided");
            return;
        }
        length = merged->size();
    }
    state.counters["lines"] = double(TextMerge::splitLines(base).size());
    state.counters["merged_chars"] = double(length);
    state.counters["peak_rss_mb"] = double(peakKilobytes()) / 1024;
    state.counters["peak_rise_mb"] = double(peakKilobytes() - before) / 1024;
    state.SetBytesProcessed(state.iterations() * base.size() * 2);
}
BENCHMARK(MergeLargeNote)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

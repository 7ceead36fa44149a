// What a note's derived fields cost on the largest notes of a library.
#include "Corpus.h"

#include "Model/TagParser.h"

#include <benchmark/benchmark.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

// The largest note of the 10,000-note corpus (one of its notes of about 1 MB).
const QByteArray &largeNoteUtf8()
{
    static const QByteArray bytes = [] {
        QString largest;
        qint64 largestSize = -1;
        QDirIterator it(bench::cachedCorpus(10000), {u"*.md"_s, u"*.txt"_s}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info = it.nextFileInfo();
            if (info.size() > largestSize) {
                largestSize = info.size();
                largest = info.filePath();
            }
        }
        QFile file(largest);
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

} // namespace

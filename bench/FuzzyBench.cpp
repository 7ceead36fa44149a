// The command bar's title ranking per keystroke: 10,000 note titles (the file
// names of the corpus) ranked for each of the 20 prefixes of a query as it is
// typed, with the command bar's limit of 6.
#include "Corpus.h"

#include "Store/FuzzyMatch.h"

#include <benchmark/benchmark.h>

#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

const QStringList &titles()
{
    static const QStringList list = [] {
        QStringList out;
        for (const QString &path : bench::corpusNoteFiles(bench::cachedCorpus(10000)))
            out.append(QFileInfo(path).completeBaseName());
        return out;
    }();
    return list;
}

// Two 20-character queries: plain words, and words with accents and other scripts.
const QStringList queries = {u"budget review client"_s, u"crème brûlée zürich "_s};

void RankPerKeystroke(benchmark::State &state)
{
    const QStringList &items = titles();
    const QString &query = queries[state.range(0)];
    const auto self = [](const QString &s) -> const QString & { return s; };
    std::vector<double> keystrokes;
    qint64 found = 0;
    for (auto _ : state) {
        for (qsizetype typed = 1; typed <= query.size(); ++typed) {
            const auto start = std::chrono::steady_clock::now();
            const QStringList ranked = FuzzyMatch::rank(items, self, QStringView(query).first(typed), 6);
            keystrokes.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            found += ranked.size();
            benchmark::DoNotOptimize(ranked);
        }
    }
    std::sort(keystrokes.begin(), keystrokes.end());
    state.counters["titles"] = double(items.size());
    state.counters["keystrokes"] = double(query.size());
    state.counters["median_ms"] = keystrokes[keystrokes.size() / 2];
    state.counters["max_ms"] = keystrokes.back();
    state.counters["mean_ms"] = [&] {
        double sum = 0;
        for (double t : keystrokes) sum += t;
        return sum / double(keystrokes.size());
    }();
    state.counters["found"] = double(found) / double(state.iterations());
}
// 0: plain words, 1: accents and other scripts. One iteration is 20 keystrokes.
BENCHMARK(RankPerKeystroke)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

} // namespace

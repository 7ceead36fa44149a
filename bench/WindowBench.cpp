// Switching notes through the main window's model among the 10,000-note
// corpus: a click in the list, the selection handlers, and the editor's
// content read from the store (the text through the body cache). The editor
// widget's own part is measured by the editor's benchmark.
#include "BenchStore.h"

#include "Appearance/ColorScheme.h"
#include "Store/NoteStore.h"
#include "Events/AppEvents.h"
#include "Window/MainWindowModel.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

struct Setup {
    bench::CorpusStore corpus{u"bench.window"_s, 10000};
    bench::LightAppearance appearance;
    AppEvents events;
    MainWindowModel model{{corpus.store.get(), corpus.defaults.get(), &appearance, nullptr, nullptr, &events}};
    QList<QUuid> candidates;

    Setup()
    {
        model.appear();
        for (const Note &note : corpus.store->notes())
            if (note.filePath() && QFileInfo(*note.filePath()).size() < 50 * 1024) candidates.append(note.id);
    }
};

void BM_NoteSwitch(benchmark::State &state)
{
    static Setup setup;
    QRandomGenerator random(17);
    QList<double> times;
    times.reserve(1000);
    qsizetype characters = 0;
    for (auto _ : state) {
        const QUuid id = setup.candidates[random.bounded(int(setup.candidates.size()))];
        QElapsedTimer timer;
        timer.start();
        setup.model.setSelection(id);
        const auto content = setup.model.editorContent();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        characters += content.text.size();
        state.SetIterationTime(seconds);
        times.append(seconds * 1000.0);
    }
    std::sort(times.begin(), times.end());
    const auto at = [&](double q) { return times[std::min<qsizetype>(times.size() - 1, qsizetype(q * times.size()))]; };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p95_ms"] = at(0.95);
    state.counters["max_ms"] = times.last();
    state.counters["avg_chars"] = double(characters) / double(times.size());
}
BENCHMARK(BM_NoteSwitch)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

// Switching notes through the main window's model among the 10,000-note
// corpus: a click in the list, the selection handlers, the editor's content
// read from the store (the text through the body cache), and the editor
// widget brought up to date with it (text set, styled, laid out as drawn).
#include "BenchStore.h"

#include "Appearance/ColorScheme.h"
#include "Store/NoteStore.h"
#include "Events/AppEvents.h"
#include "Editor/EditorView.h"
#include "Window/MainWindowModel.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>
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
    QWidget window;
    EditorView *editor = nullptr;

    EditorInput input()
    {
        const auto content = model.editorContent();
        EditorInput in;
        in.noteID = content.id;
        in.text = content.text;
        in.style = model.editorStyle();
        in.onEdit = [this](const QUuid &id, const QString &text) { model.edit(id, text); };
        return in;
    }

    Setup()
    {
        model.appear();
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        editor = new EditorView(*corpus.store, input(), &window);
        layout->addWidget(editor);
        window.resize(900, 800);
        window.show();
        QApplication::processEvents();
        for (const Note &note : corpus.store->notes())
            if (note.filePath() && QFileInfo(*note.filePath()).size() < 50 * 1024) candidates.append(note.id);
    }
};

void BM_NoteSwitch(benchmark::State &state)
{
    static Setup &setup = bench::keep(new Setup);
    QRandomGenerator random(17);
    QList<double> times;
    times.reserve(1000);
    qsizetype characters = 0;
    for (auto _ : state) {
        const QUuid id = setup.candidates[random.bounded(int(setup.candidates.size()))];
        QElapsedTimer timer;
        timer.start();
        setup.model.setSelection(id);
        const EditorInput input = setup.input();
        setup.editor->update(input);
        // What the user sees: the editor's visible blocks laid out and drawn.
        setup.editor->textView()->viewport()->repaint();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        characters += input.text.size();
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

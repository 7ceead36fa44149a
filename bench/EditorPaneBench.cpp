// The editor pane off screen over the 10,000-note corpus: (a) opening the
// 1 MB note in the pane, through the window's model, to its first paint,
// beside the same switch in a bare editor (the pane's own cost is the
// difference); (b) Tidy Table on a table of 500 rows and 8 columns through
// the command, to the text replaced and restyled, and its undo; (c) the
// info panel's figures and facts and the backlinks of a note linked from
// 300 others.
#include "BenchStore.h"
#include "Corpus.h"

#include "Editor/EditorView.h"
#include "Events/AppEvents.h"
#include "MainWindow/EditorPane.h"
#include "Model/NoteLink.h"
#include "Store/NoteStore.h"
#include "Window/MainWindowModel.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QVBoxLayout>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

QString tableNote(int rows, int columns)
{
    QString text = u"# Table bench\n\n"_s;
    for (int r = 0; r < rows + 2; ++r) {
        for (int c = 0; c < columns; ++c) {
            if (r == 1) text += u"|---"_s;
            else text += u"| cell %1-%2 "_s.arg(r).arg(c * (r % 7 + 1));
        }
        text += u"|\n"_s;
    }
    return text + u"\nafter\n"_s;
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

struct Setup {
    QString big, small, table, target;
    bench::CorpusStore corpus{u"bench.editorpane"_s, 10000, [this](const QString &folder) {
                                  big = folder + u"/Pane bench big.md"_s;
                                  small = folder + u"/Pane bench small.md"_s;
                                  table = folder + u"/Pane bench table.md"_s;
                                  target = folder + u"/Pane bench target.md"_s;
                                  write(big, bench::mixedNote(1024 * 1024, 11));
                                  write(small, bench::mixedNote(20 * 1024, 12));
                                  write(table, tableNote(500, 8).toUtf8());
                                  write(target, "# Pane bench target\n\nLinked from many.\n");
                                  for (int i = 0; i < 300; ++i)
                                      write(folder + u"/Pane bench link %1.md"_s.arg(i),
                                            u"# Link %1\n\nSee [[Pane bench target]].\n"_s.arg(i).toUtf8());
                              }};
    bench::LightAppearance appearance;
    AppEvents events;
    MainWindowModel model{{corpus.store.get(), corpus.defaults.get(), &appearance, nullptr, nullptr, &events}};
    QWidget paneWindow;
    EditorPane *pane = nullptr;
    QWidget bareWindow;
    EditorView *bare = nullptr;

    Setup()
    {
        // Both kept in the body cache, as the bare editor's inputs keep them:
        // neither case reads a file in its loop.
        for (const QString &path : {big, small}) corpus.store->retainResident(id(path));
        model.appear();
        auto *layout = new QVBoxLayout(&paneWindow);
        layout->setContentsMargins(0, 0, 0, 0);
        pane = new EditorPane(model, &paneWindow);
        layout->addWidget(pane);
        paneWindow.resize(1000, 800);
        paneWindow.show();
        auto *bareLayout = new QVBoxLayout(&bareWindow);
        bareLayout->setContentsMargins(0, 0, 0, 0);
        bare = new EditorView(*corpus.store, input(id(small)), &bareWindow);
        bareLayout->addWidget(bare);
        bareWindow.resize(1000, 800);
        bareWindow.show();
        QApplication::processEvents();
    }

    QUuid id(const QString &path) const { return corpus.store->idsByPath().value(path); }

    EditorInput input(const QUuid &note)
    {
        corpus.store->retainResident(note);
        EditorInput in;
        in.noteID = note;
        in.text = corpus.store->note(note)->loadText(true).value_or(QString());
        return in;
    }
};

Setup &setup()
{
    static Setup &s = bench::keep(new Setup);
    return s;
}

// Until the window has painted what changed.
void paint(QWidget &window)
{
    QApplication::processEvents();
    window.repaint();
}

void BM_OpenOneMegabyteNoteInThePane(benchmark::State &state)
{
    Setup &s = setup();
    const QUuid big = s.id(s.big), small = s.id(s.small);
    for (auto _ : state) {
        s.model.setSelection(big);
        paint(s.paneWindow);
        state.PauseTiming();
        s.model.setSelection(small);
        paint(s.paneWindow);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenOneMegabyteNoteInThePane)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_OpenOneMegabyteNoteInABareEditor(benchmark::State &state)
{
    Setup &s = setup();
    const EditorInput big = s.input(s.id(s.big)), small = s.input(s.id(s.small));
    for (auto _ : state) {
        s.bare->update(big);
        paint(s.bareWindow);
        state.PauseTiming();
        s.bare->update(small);
        paint(s.bareWindow);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenOneMegabyteNoteInABareEditor)->Unit(benchmark::kMillisecond)->Iterations(20);

// The pane's own share of a switch: its model's reading of the note (content,
// banner, badge, toolbar), without the editor's.
void BM_PaneStateOfOneMegabyteNote(benchmark::State &state)
{
    Setup &s = setup();
    EditorPaneModel model({s.corpus.store.get(), [](const QUuid &) { return std::optional<QString>(); }, {}});
    const Note big = *s.corpus.store->note(s.id(s.big)), small = *s.corpus.store->note(s.id(s.small));
    EditorPaneModel::Inputs inputs;
    for (auto _ : state) {
        inputs.note = big;
        model.setInputs(inputs);
        state.PauseTiming();
        inputs.note = small;
        model.setInputs(inputs);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PaneStateOfOneMegabyteNote)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_TidyTableAndUndo(benchmark::State &state)
{
    Setup &s = setup();
    s.bare->update(s.input(s.id(s.table)));
    QApplication::processEvents();
    MarkdownTextView &view = *s.bare->textView();
    const bool undo = state.range(0) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        view.setSelectedRange({20, 0});
        QApplication::processEvents();
        state.ResumeTiming();
        view.perform(u"qTidyTable:"_s); // the edit restyles the table before it returns
        if (undo) {
            state.PauseTiming();
            QApplication::processEvents();
            state.ResumeTiming();
            view.undoEdit();
        }
        state.PauseTiming();
        if (!undo) view.undoEdit();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["chars"] = double(view.noteText().size());
}
BENCHMARK(BM_TidyTableAndUndo)->ArgName("undo")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_InfoAndBacklinks(benchmark::State &state)
{
    Setup &s = setup();
    s.model.setSelection(s.id(s.target));
    QApplication::processEvents();
    const Note target = *s.corpus.store->note(s.id(s.target));
    qsizetype linked = 0;
    for (auto _ : state) {
        const NoteInfo info = s.pane->paneModel().info();
        const QList<Note> backlinks = NoteLink::backlinks(s.corpus.store->notes(), target);
        benchmark::DoNotOptimize(info);
        linked = backlinks.size();
    }
    state.counters["backlinks"] = double(linked);
}
BENCHMARK(BM_InfoAndBacklinks)->Unit(benchmark::kMicrosecond);

} // namespace

// The settings window from construction to its first paint off screen, with
// its 65 theme swatches; a theme switch with the main window, a note window
// and the settings window open, until all three are painted again; and
// printing the corpus's largest note (about 1 MB of mixed Markdown) to a PDF
// printer.
#include "BenchStore.h"
#include "Corpus.h"

#include "Editor/NoteWindow.h"
#include "MainWindow/MainWindow.h"
#include "Platform/Defaults.h"
#include "Settings/SettingsDialog.h"
#include "Shell/FileActions.h"
#include "Shell/WindowRegistry.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTextDocument>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

// Three independent benchmarks, each building the objects it measures and leaving its figures in
// the state's counters. The two window benchmarks install a light appearance for their run and put
// back nullptr at the end, once the windows that lived under it are destroyed. They draw
// synchronously, through grab() or repaint(), so painting falls inside the measured time. The
// print benchmark needs no window: it decodes the note once and repeats only layout and PDF
// output.
void BM_SettingsFirstPaint(benchmark::State &state)
{
    static bench::LightAppearance light;
    SystemAppearance::install(&light);
    QTemporaryDir dir;
    Defaults defaults(u"bench.files"_s, dir.path());
    qsizetype swatches = 0;
    for (auto _ : state) {
        SettingsDialog dialog(defaults);
        dialog.show();
        const QImage shot = dialog.grab().toImage();
        benchmark::DoNotOptimize(shot.constBits());
        swatches = dialog.swatches().size();
    }
    state.counters["swatches"] = double(swatches);
    SystemAppearance::install(nullptr);
}
BENCHMARK(BM_SettingsFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThemeSwitch(benchmark::State &state)
{
    static bench::LightAppearance light;
    SystemAppearance::install(&light);
    {
        // The inner block ends the lives of the windows and the store before the appearance is
        // taken away below.
        bench::CorpusStore corpus(u"bench.files.theme"_s);
        WindowRegistry registry{{corpus.store.get(), corpus.defaults.get()}};
        MainWindow &main = registry.mainWindow();
        main.resize(1260, 820);
        WindowRegistry::bringForward(&main);
        registry.open(u"settings"_s);
        const QList<Note> notes = corpus.store->notes();
        // The middle note of the store is opened; value() would give a default Note instead of
        // failing on an empty list.
        NoteWindow &note = registry.openNoteWindow(notes.value(notes.size() / 2).id);
        note.resize(720, 760);
        const QList<QWidget *> windows{&main, registry.settingsWindow(), &note};
        // Events left from opening the windows are handled and each window is painted once here,
        // so the first timed switch doesn't pay for them.
        QCoreApplication::processEvents();
        for (QWidget *window : windows) window->repaint();
        int switches = 0;
        for (auto _ : state) {
            QElapsedTimer clock;
            clock.start();
            // The themes alternate, graphite on even counts and paper on odd ones, so each pass
            // after the first changes the value. The 20 fixed iterations make ten switches to
            // each.
            corpus.defaults->set(u"theme"_s, switches++ % 2 ? u"paper"_s : u"graphite"_s);
            // Restyling that waits for the next turn, then every window drawn anew.
            QCoreApplication::sendPostedEvents();
            // repaint() draws before it returns, while update() would only queue the paint and
            // leave it outside the clock.
            for (QWidget *window : windows) window->repaint();
            state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        }
        state.counters["windows"] = double(windows.size());
    }
    SystemAppearance::install(nullptr);
}
BENCHMARK(BM_ThemeSwitch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

void BM_PrintLargestNote(benchmark::State &state)
{
    const QString file = bench::largestCorpusNote(bench::cachedCorpus(10000));
    QFile note(file);
    if (!note.open(QIODevice::ReadOnly)) return state.SkipWithError("the corpus has no large note");
    const QString text = QString::fromUtf8(note.readAll());
    QTemporaryDir dir;
    int pages = 0;
    for (auto _ : state) {
        // A new printer and document per iteration put the full layout into each measurement; the
        // same PDF path is reused, so the temporary directory holds a single output name.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(u"note.pdf"_s));
        const auto document = FileActions::printDocument(u"Largest"_s, text, printer);
        FileActions::print(*document, printer, u"Largest"_s);
        pages = document->pageCount();
    }
    // Counted as UTF-8, because the size of a QString is in UTF-16 units.
    state.counters["bytes"] = double(text.toUtf8().size());
    state.counters["pages"] = pages;
}
BENCHMARK(BM_PrintLargestNote)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

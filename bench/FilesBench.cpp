// The settings window from construction to its first paint off screen, with
// its 65 theme swatches; and printing the corpus's largest note (about
// 1 MB of mixed Markdown) to a PDF printer.
#include "BenchStore.h"
#include "Corpus.h"

#include "Platform/Defaults.h"
#include "Settings/SettingsDialog.h"
#include "Shell/FileActions.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTextDocument>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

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

void BM_PrintLargestNote(benchmark::State &state)
{
    const QString file = bench::largestCorpusNote(bench::cachedCorpus(10000));
    QFile note(file);
    if (!note.open(QIODevice::ReadOnly)) return state.SkipWithError("the corpus has no large note");
    const QString text = QString::fromUtf8(note.readAll());
    QTemporaryDir dir;
    int pages = 0;
    for (auto _ : state) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(u"note.pdf"_s));
        const auto document = FileActions::printDocument(u"Largest"_s, text, printer);
        FileActions::print(*document, printer, u"Largest"_s);
        pages = document->pageCount();
    }
    state.counters["bytes"] = double(text.toUtf8().size());
    state.counters["pages"] = pages;
}
BENCHMARK(BM_PrintLargestNote)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

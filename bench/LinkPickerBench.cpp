// The link picker per keystroke: an editor open on one note of a folder
// library of 10,000 and of 50,000 generated notes; "[[" and then "work plan"
// typed one key at a time. Each key is timed from its key event until the
// text view has handed the edit on and the picker's model and panel are
// updated (the panel's paint is timed apart). Reports the median and the
// 99th percentile per key.
#include "BenchStore.h"
#include "Corpus.h"

#include "Appearance/EditorStyle.h"
#include "Editor/EditorView.h"
#include "Editor/LinkPickerController.h"
#include "Editor/LinkPickerPanel.h"
#include "Platform/CorePerf.h"
#include "Store/FolderScan.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <map>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

struct Setup {
    QString text = u"# Link bench\n\nSee "_s;
    // The note being edited is a file of the library like any other, in
    // place of one corpus note so that the scan lists every file.
    bench::CorpusStore corpus{u"bench.linkpicker"_s, FolderScan::fileCap, [this](const QString &folder) {
                                  QFile::remove(bench::corpusNoteFiles(folder).constFirst());
                                  QFile file(folder + u"/Link bench.md"_s);
                                  file.open(QIODevice::WriteOnly);
                                  file.write(text.toUtf8());
                              }};
    // Past what a folder scan lists (FolderScan::fileCap files), a store
    // that opens no folder holds the corpus notes and copies of them under
    // other names and folders, so nothing rescans them away.
    std::unique_ptr<NoteStore> larger;
    NoteStore *store = nullptr;
    QWidget window;
    EditorView *editor = nullptr;
    QUuid id;

    explicit Setup(int notes)
    {
        store = corpus.store.get();
        if (notes > store->notes().size()) {
            larger = std::make_unique<NoteStore>(
                NoteStoreOptions{corpus.defaults.get(), false, corpus.dir.path() + u"/larger"_s});
            QList<Note> all = corpus.grownNotes(notes);
            // Its copy of the note being edited holds its text.
            for (Note &note : all)
                if (note.filePath() == corpus.folder + u"/Link bench.md"_s)
                    note = Note(note.id, text, note.created, note.modified, note.filePath());
            larger->setNotes(std::move(all));
            store = larger.get();
        }
        for (const Note &note : store->notes())
            if (note.filePath() == corpus.folder + u"/Link bench.md"_s) id = note.id;
        EditorInput in;
        in.noteID = id;
        in.text = text;
        in.onEdit = [this](const QUuid &edited, const QString &now) { forwardEditToStore(*store, edited, now); };
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        editor = new EditorView(*store, in, &window);
        layout->addWidget(editor);
        window.resize(1000, 800);
        window.show();
        QApplication::setActiveWindow(&window);
        editor->textView()->setFocus();
        QApplication::processEvents();
    }
};

Setup &setup(int notes)
{
    // Kept to the end of the process: widgets must not outlive the application
    // object, so only the copies of the corpus are removed at exit.
    static std::map<int, Setup *> *made = [] {
        std::atexit([] {
            for (const auto &[count, s] : *made) QDir(s->corpus.dir.path()).removeRecursively();
        });
        return new std::map<int, Setup *>;
    }();
    Setup *&slot = (*made)[notes];
    if (!slot) slot = new Setup(notes);
    return *slot;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[at];
}

void TypeWikiLink(benchmark::State &state)
{
    Setup &s = setup(int(state.range(0)));
    MarkdownTextView *view = s.editor->textView();
    const QString keys = u"[[work plan"_s;
    std::vector<double> perKey, paints, pickerShare, storeShare;
    // The editor's own timing lines: what of each key the picker and the store took.
    CorePerf::setLog([&](const QString &line) {
        const auto value = [&] { return line.section(u':', 1).section(u' ', 1, 1).toDouble(); };
        if (line.startsWith(u"  link picker:")) pickerShare.push_back(value());
        else if (line.startsWith(u"  store update:")) storeShare.push_back(value());
    });
    QElapsedTimer timer;
    QImage canvas(LinkPickerPanel::panelWidth, 600, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        view->loadText(s.text);
        view->setSelectedRange({s.text.size(), 0});
        QApplication::processEvents();
        state.ResumeTiming();
        for (const QChar key : keys) {
            timer.start();
            QTest::keyClick(view, key.toLatin1());
            perKey.push_back(double(timer.nsecsElapsed()) / 1e6);
            if (LinkPickerPanel *panel = view->linkPicker()->panel(); panel && panel->isVisible()) {
                timer.start();
                QPainter painter(&canvas);
                panel->render(&painter);
                painter.end();
                paints.push_back(double(timer.nsecsElapsed()) / 1e6);
            }
        }
    }
    CorePerf::setLog({});
    if (!view->linkPicker()->isVisible()) state.SkipWithError("the picker did not open");
    state.counters["picker_median_ms"] = percentile(pickerShare, 0.5);
    state.counters["picker_p99_ms"] = percentile(pickerShare, 0.99);
    state.counters["store_median_ms"] = percentile(storeShare, 0.5);
    state.counters["median_ms"] = percentile(perKey, 0.5);
    state.counters["p99_ms"] = percentile(perKey, 0.99);
    state.counters["paint_median_ms"] = percentile(paints, 0.5);
    state.counters["rows"] = double(view->linkPicker()->model().results().size());
    state.counters["notes"] = double(s.store->notes().size());
}
// The ranking alone, per query the typing above makes.
void Results(benchmark::State &state)
{
    Setup &s = setup(int(state.range(0)));
    const QString keys = u"work plan"_s;
    LinkPickerIndex index;
    for (auto _ : state)
        for (qsizetype n = 0; n <= keys.size(); ++n)
            benchmark::DoNotOptimize(index.results(s.store->notes(), s.id, keys.left(n)));
    state.counters["queries"] = double(keys.size() + 1);
}
BENCHMARK(Results)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

BENCHMARK(TypeWikiLink)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

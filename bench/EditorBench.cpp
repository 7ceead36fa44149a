// The editor with real widgets, off screen: one typed character (key event to
// text changed, restyled and handed to the store) in notes of 20 KB, 200 KB
// and 1 MB; a caret move into another paragraph of the 1 MB note; a note
// switch into the 1 MB note. Notes of one line of 512 KB and 5 MB: opened
// and the first screen drawn (target under 200 ms), until their whole pass
// from the worker is shown, and a typed character with the restyle, layout
// and painting it causes (target under 16 ms). The store is a folder library
// of the corpus.
#include "BenchStore.h"
#include "Corpus.h"

#include "Appearance/EditorStyle.h"
#include "Editor/EditorView.h"
#include "Store/NoteStore.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QVBoxLayout>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

// The one-line notes' keys among the paths: their sizes in kilobytes, negated.
constexpr int oneLine(int kilobytes)
{
    return -kilobytes;
}

struct Setup {
    QHash<int, QString> paths; // by kilobytes
    bench::CorpusStore corpus{u"bench.editor"_s, 10000, [this](const QString &folder) {
                                  for (int kilobytes : {20, 200, 1024}) {
                                      const QString path = folder + u"/Editor bench %1.md"_s.arg(kilobytes);
                                      QFile file(path);
                                      file.open(QIODevice::WriteOnly);
                                      file.write(bench::mixedNote(qint64(kilobytes) * 1024, 11));
                                      paths.insert(kilobytes, path);
                                  }
                                  // Words and spaces without a single line break.
                                  for (int kilobytes : {512, 5 * 1024}) {
                                      const QString path = folder + u"/Editor bench one line %1.md"_s.arg(kilobytes);
                                      QFile file(path);
                                      file.open(QIODevice::WriteOnly);
                                      const QByteArray words = "lorem ipsum dolor sit amet consectetur #tag `code` ";
                                      file.write(words.repeated(qsizetype(kilobytes) * 1024 / words.size()));
                                      paths.insert(oneLine(kilobytes), path);
                                  }
                              }};
    NoteStore &store = *corpus.store;
    QWidget window;
    EditorView *editor = nullptr;

    Setup()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        editor = new EditorView(store, input(id(20)), &window);
        layout->addWidget(editor);
        window.resize(1000, 800);
        window.show();
        QApplication::setActiveWindow(&window);
        editor->textView()->setFocus();
        QApplication::processEvents();
    }

    QUuid id(int kilobytes) const
    {
        for (const Note &note : store.notes())
            if (note.filePath() == paths.value(kilobytes)) return note.id;
        return {};
    }

    EditorInput input(const QUuid &note)
    {
        store.retainResident(note);
        EditorInput in;
        in.noteID = note;
        in.text = store.note(note)->loadText(true).value_or(QString());
        in.onEdit = [this](const QUuid &edited, const QString &text) { forwardEditToStore(store, edited, text); };
        return in;
    }

    // Shows the note with the caret in the middle of a paragraph near its middle.
    MarkdownTextView &show(int kilobytes)
    {
        editor->update(input(id(kilobytes)));
        MarkdownTextView &view = *editor->textView();
        const qsizetype sentence = view.noteText().indexOf(u". "_s, view.noteText().size() / 2);
        const qsizetype middle = sentence >= 0 ? sentence : view.noteText().size() / 2;
        view.setSelectedRange({middle, 0});
        QApplication::processEvents();
        awaitWholePass();
        return view;
    }

    // A long note is styled on a worker after its sketch: until that lands.
    void awaitWholePass()
    {
        QElapsedTimer waited;
        waited.start();
        while (editor->sketched() && waited.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
};

Setup &setup()
{
    static Setup &s = bench::keep(new Setup);
    return s;
}

void BM_Keystroke(benchmark::State &state)
{
    MarkdownTextView &view = setup().show(int(state.range(0)));
    for (auto _ : state) {
        QTest::keyClick(&view, Qt::Key_A);
        state.PauseTiming();
        QApplication::processEvents(); // layout and painting, outside the keystroke
        state.ResumeTiming();
    }
    state.counters["chars"] = double(view.noteText().size());
}
BENCHMARK(BM_Keystroke)->Arg(20)->Arg(200)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_CaretMoveToAnotherParagraph(benchmark::State &state)
{
    MarkdownTextView &view = setup().show(1024);
    const QString &text = view.noteText();
    const qsizetype first = text.indexOf(u". "_s, text.size() / 3);
    const qsizetype second = text.indexOf(u". "_s, 2 * text.size() / 3);
    bool flip = false;
    for (auto _ : state) {
        view.setSelectedRange({(flip = !flip) ? first : second, 0});
        state.PauseTiming();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CaretMoveToAnotherParagraph)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_SwitchIntoOneMegabyteNote(benchmark::State &state)
{
    Setup &s = setup();
    const EditorInput big = s.input(s.id(1024));
    const EditorInput small = s.input(s.id(20));
    for (auto _ : state) {
        s.editor->update(big);
        state.PauseTiming();
        QApplication::processEvents();
        s.editor->update(small);
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SwitchIntoOneMegabyteNote)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_OpenOneLineNote(benchmark::State &state)
{
    Setup &s = setup();
    const EditorInput big = s.input(s.id(oneLine(int(state.range(0)))));
    const EditorInput small = s.input(s.id(20));
    for (auto _ : state) {
        // The note set and its first screen painted.
        s.editor->update(big);
        s.editor->textView()->viewport()->repaint();
        state.PauseTiming();
        s.awaitWholePass();
        s.editor->update(small);
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenOneLineNote)->Arg(512)->Arg(5 * 1024)->Unit(benchmark::kMillisecond)->Iterations(5);

// From opening until the whole pass made on the worker is shown.
void BM_OneLineNoteStyledWhole(benchmark::State &state)
{
    Setup &s = setup();
    const EditorInput big = s.input(s.id(oneLine(int(state.range(0)))));
    const EditorInput small = s.input(s.id(20));
    for (auto _ : state) {
        s.editor->update(big);
        s.awaitWholePass();
        state.PauseTiming();
        s.editor->update(small);
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OneLineNoteStyledWhole)->Arg(5 * 1024)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_KeystrokeInOneLineNote(benchmark::State &state)
{
    MarkdownTextView &view = setup().show(oneLine(int(state.range(0))));
    // The key with its restyle, and the layout and painting it leads to, reported apart.
    double keyMs = 0, paintMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(&view, Qt::Key_A);
        keyMs += double(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        view.viewport()->repaint();
        paintMs += double(timer.nsecsElapsed()) / 1e6;
    }
    state.counters["key_ms"] = keyMs / double(state.iterations());
    state.counters["paint_ms"] = paintMs / double(state.iterations());
    state.counters["chars"] = double(view.noteText().size());
}
BENCHMARK(BM_KeystrokeInOneLineNote)->Arg(512)->Arg(5 * 1024)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

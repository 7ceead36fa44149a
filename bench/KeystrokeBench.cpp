// One keystroke in a 100 KB note of a 10,000-note folder library: the store's
// synchronous part (text installed, derived fields, caches, notices), and
// separately the time from the edit to the text on disk. Works on a copy of
// the corpus, since saving writes the note.
#include "Corpus.h"

#include "Platform/Defaults.h"
#include "Store/NoteStore.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

template <typename Done>
void runUntil(Done done)
{
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// 100 KB of ordinary note text: paragraphs, to-dos and tags.
QString hundredKilobyteNote()
{
    QString text = u"# Field notes\n\n"_s;
    for (int i = 0; text.size() < 100 * 1024; ++i) {
        text += u"Paragraph %1 with a #tag/nested and some words about the river and the bridge.\n"_s.arg(i);
        if (i % 5 == 0) text += u"- [ ] follow up on item %1 @today\n"_s.arg(i);
        if (i % 9 == 0) text += u"\n## Section %1\n\n"_s.arg(i);
    }
    return text;
}

struct Setup {
    QTemporaryDir work;
    std::unique_ptr<Defaults> defaults;
    std::unique_ptr<NoteStore> store;
    QString notePath;
    QUuid id;
    QString text;

    Setup()
    {
        const QString library = work.path() + u"/library"_s;
        QProcess::execute(u"cp"_s, {u"-r"_s, bench::cachedCorpus(10000), library});
        notePath = library + u"/Field notes.md"_s;
        text = hundredKilobyteNote();
        QFile file(notePath);
        file.open(QIODevice::WriteOnly);
        file.write(text.toUtf8());
        file.close();

        defaults = std::make_unique<Defaults>(u"bench.keystroke"_s, work.path() + u"/config"_s);
        store = std::make_unique<NoteStore>(NoteStoreOptions{defaults.get(), false, work.path() + u"/data"_s});
        store->openFolder(library);
        runUntil([&] { return !store->isLoading() && !store->isScanning(); });
        for (const Note &note : store->notes())
            if (note.filePath() == notePath) id = note.id;
        // The editor keeps its note's text resident.
        store->bodies()->pin(id);
        std::printf("library: %d notes\n", int(store->notes().size()));
    }
};

Setup &setup()
{
    static Setup instance;
    return instance;
}

// Typing one character after another in the middle of the note.
void BM_Keystroke(benchmark::State &state)
{
    Setup &s = setup();
    QString text = s.text;
    const qsizetype at = text.size() / 2;
    int typed = 0;
    for (auto _ : state) {
        text.insert(at + typed, QChar(u'a' + typed % 26));
        ++typed;
        s.store->updateTextWhileTyping(s.id, text);
    }
    s.text = text;
}
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// From the edit to the new text in the file, through the 0.6 s save delay.
void BM_EditToDisk(benchmark::State &state)
{
    Setup &s = setup();
    runUntil([&] { return s.store->dirty().isEmpty(); });
    for (auto _ : state) {
        s.text += u"x"_s;
        const QByteArray expected = s.text.toUtf8();
        QElapsedTimer clock;
        clock.start();
        s.store->updateText(s.id, s.text, true);
        runUntil([&] {
            QFile file(s.notePath);
            return file.open(QIODevice::ReadOnly) && file.size() == expected.size() && file.readAll() == expected;
        });
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_EditToDisk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

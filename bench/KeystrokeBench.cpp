// One keystroke in a 100 KB note of a 10,000-note folder library: the store's
// synchronous part (text installed, derived fields, caches, notices), and
// separately the time from the edit to the text on disk. Works on a copy of
// the corpus, since saving writes the note.
#include "BenchStore.h"

#include "Store/NoteStore.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>


using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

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
    QString notePath;
    QString text = hundredKilobyteNote();
    bench::CorpusStore corpus{u"bench.keystroke"_s, 10000, [this](const QString &folder) {
                                  notePath = folder + u"/Field notes.md"_s;
                                  QFile file(notePath);
                                  file.open(QIODevice::WriteOnly);
                                  file.write(text.toUtf8());
                              }};
    NoteStore *store = corpus.store.get();
    QUuid id;

    Setup()
    {
        for (const Note &note : store->notes())
            if (note.filePath() == notePath) id = note.id;
        // The editor keeps its note's text resident.
        store->bodies()->pin(id);
    }
};

Setup &setup()
{
    static Setup &instance = bench::keep(new Setup);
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
    bench::runUntil([&] { return s.store->dirty().isEmpty(); });
    for (auto _ : state) {
        s.text += u"x"_s;
        const QByteArray expected = s.text.toUtf8();
        QElapsedTimer clock;
        clock.start();
        s.store->updateText(s.id, s.text, true);
        bench::runUntil([&] {
            QFile file(s.notePath);
            return file.open(QIODevice::ReadOnly) && file.size() == expected.size() && file.readAll() == expected;
        });
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_EditToDisk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace


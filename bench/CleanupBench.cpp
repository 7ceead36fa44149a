// Looking for unused images in the 10,000-note corpus with 20,000 images in
// its notes' assets folders, 2,000 of them linked by no note: the whole
// search, from the call on the main thread to the result back on it, and the
// longest the main thread was kept from its event loop meanwhile.
#include "BenchStore.h"
#include "Corpus.h"

#include "Clipper/ImageCleanup.h"
#include "Model/LinkPath.h"
#include "Store/NoteStore.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <ctime>
#include <utime.h>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

constexpr int imagesPerNote = 2;
constexpr int notesWithoutLinks = 1000; // their 2,000 images are unused

// Every note gets two images in its assets folder; all but the last
// thousand notes link both.
void addImages(const QString &folder)
{
    const QStringList notes = bench::corpusNoteFiles(folder);
    const time_t hourAgo = time_t(QDateTime::currentSecsSinceEpoch() - 3600);
    const struct utimbuf times{hourAgo, hourAgo};
    for (qsizetype n = 0; n < notes.size(); ++n) {
        const QFileInfo note(notes[n]);
        const QString assets = note.absolutePath() + u"/assets/"_s + note.completeBaseName();
        QDir().mkpath(assets);
        QString links;
        for (int i = 0; i < imagesPerNote; ++i) {
            const QString image = assets + u"/image-%1.png"_s.arg(i);
            QFile file(image);
            if (file.open(QIODevice::WriteOnly)) file.write("png bytes");
            file.close();
            ::utime(QFile::encodeName(image).constData(), &times);
            links += u"\n![](%1)\n"_s.arg(LinkPath::encode(QString(u"assets/"_s + note.completeBaseName() + u"/image-%1.png"_s.arg(i))));
        }
        if (n < notes.size() - notesWithoutLinks) {
            QFile text(notes[n]);
            if (text.open(QIODevice::Append)) text.write(links.toUtf8());
        }
    }
}

bench::CorpusStore &corpus()
{
    static bench::CorpusStore &store = []() -> bench::CorpusStore & {
        bench::CorpusStore &made = bench::keep(new bench::CorpusStore(u"bench.cleanup"_s, 10000, addImages));
        // Past the store's own follow-ups after opening (snapshot, index, reminders).
        QElapsedTimer wait;
        wait.start();
        bench::runUntil([&] { return wait.elapsed() >= 3000; });
        return made;
    }();
    return store;
}

qint64 threadCpuUs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

// The main thread's turns: a 1 ms timer whose late firing is the time the
// thread was kept from its event loop, by work of its own (the thread's CPU
// time between two turns, "busy") or by a loaded machine (the wall time, "block").
struct TurnWatch {
    QElapsedTimer turn;
    QTimer ticker;
    qint64 longestUs = 0;
    qint64 busiestUs = 0;
    qint64 cpuAtTurn = threadCpuUs();
    TurnWatch()
    {
        ticker.setInterval(1);
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [this] { mark(); });
        turn.start();
        ticker.start();
    }
    void mark()
    {
        longestUs = std::max(longestUs, turn.nsecsElapsed() / 1000);
        turn.restart();
        const qint64 cpu = threadCpuUs();
        busiestUs = std::max(busiestUs, cpu - cpuAtTurn);
        cpuAtTurn = cpu;
    }
};

// The same watch with nothing to do, for the machine's own stalls.
void BM_IdleMainThread(benchmark::State &state)
{
    corpus();
    qint64 longest = 0, busiest = 0;
    for (auto _ : state) {
        TurnWatch watch;
        QElapsedTimer span;
        span.start();
        bench::runUntil([&] { return span.elapsed() >= 600; });
        longest = std::max(longest, watch.longestUs);
        busiest = std::max(busiest, watch.busiestUs);
    }
    state.counters["main_block_us"] = double(longest);
    state.counters["main_busy_us"] = double(busiest);
}
BENCHMARK(BM_IdleMainThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FindUnused(benchmark::State &state)
{
    NoteStore &store = *corpus().store;
    qint64 longestBlock = 0, busiest = 0;
    qsizetype found = 0;
    for (auto _ : state) {
        TurnWatch watch;
        bool done = false;
        ImageCleanup::findUnused(store).then(&watch.ticker, [&](const UnusedImages &images) {
            watch.mark();
            found = images.files.size();
            done = true;
        });
        watch.mark(); // the call itself
        bench::runUntil([&] { return done; });
        longestBlock = std::max(longestBlock, watch.longestUs);
        busiest = std::max(busiest, watch.busiestUs);
    }
    state.counters["unused"] = double(found);
    state.counters["main_block_us"] = double(longestBlock);
    state.counters["main_busy_us"] = double(busiest);
    if (found != imagesPerNote * notesWithoutLinks) state.SkipWithError("the unused images were not found");
}
BENCHMARK(BM_FindUnused)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

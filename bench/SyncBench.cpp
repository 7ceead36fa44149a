// Sync passes end to end through the loopback server over the 10,000-note
// corpus: the first sync of every note and 200 attachments of 100 KB from
// one device to an empty one (target: under 4 s), a pass with nothing to do
// over 10,000 notes and 1,000 attachments (20 ms), and one fetched page of
// 250 notes that all have unsent edits here, all merged (100 ms). The
// first sync also tells apart full-text upkeep, titles and commits. Beside
// the wall times, the process's CPU time ("_cpu_ms"): on a loaded machine it
// moves far less than the wall time.
#include "Corpus.h"

#include "Database/LocalStore.h"
#include "Model/Note.h"
#include "Sync/LoopbackServer.h"
#include "Sync/SyncEngine.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <ctime>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

const QDateTime created = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);

double cpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Device {
    Device(std::shared_ptr<LoopbackServer> server, const QString &folder, int pageSize)
        : attachments(folder + u"/files"_s),
          transport(std::make_shared<LoopbackTransport>(std::move(server), u"alice"_s, 250, pageSize))
    {
        QDir().mkpath(attachments);
        store = LocalStore::open(folder + u"/Synced.sqlite"_s);
        engine = std::make_unique<SyncEngine>(store, transport, u"Laptop"_s, 250, attachments);
    }
    QString attachments;
    std::shared_ptr<LoopbackTransport> transport;
    std::shared_ptr<LocalStore> store;
    std::unique_ptr<SyncEngine> engine;
};

QList<std::pair<QString, QString>> &corpus()
{
    static QList<std::pair<QString, QString>> notes = [] {
        const QString root = bench::cachedCorpus(10000);
        const QDir folder(root);
        QList<std::pair<QString, QString>> list;
        for (const QString &path : bench::corpusNoteFiles(root)) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(path));
            list.append({folder.relativeFilePath(path), QString::fromUtf8(file.readAll())});
        }
        return list;
    }();
    return notes;
}

// The corpus as new notes waiting to upload, with `attachments` files of
// `size` bytes beside them.
void fill(Device &device, int attachments, qsizetype size)
{
    device.store->write([&](DatabaseConnection &db) {
        int i = 0;
        for (const auto &[relPath, text] : corpus())
            LocalStore::insertNote(db, StoredNote::make(text, relPath, QUuid::createUuid(), created.addSecs(i++)));
    });
    for (int i = 0; i < attachments; ++i) {
        const QString path = u"images/"_s + QString::number(i) + u".png"_s;
        const QByteArray bytes(size, char('a' + i % 26));
        QDir().mkpath(device.attachments + u"/images"_s);
        QFile file(device.attachments + u'/' + path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != size) qFatal("cannot write %s", qPrintable(path));
        file.close();
        device.store->recordAttachment(path, bytes);
    }
}

void BM_InitialSync(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir folder;
        auto server = std::make_shared<LoopbackServer>();
        Device a(server, folder.filePath(u"a"_s), 400);
        Device b(server, folder.filePath(u"b"_s), 400);
        fill(a, 200, 100 * 1024);
        QElapsedTimer timer;
        const double cpuStart = cpuMs();
        timer.start();
        a.engine->runPass();
        const double upload = double(timer.nsecsElapsed()) / 1e6;
        const double uploadCpu = cpuMs() - cpuStart;
        b.engine->runPass();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        const double download = double(timer.nsecsElapsed()) / 1e6 - upload;
        state.counters["upload_ms"] = upload;
        state.counters["download_ms"] = download;
        state.counters["upload_cpu_ms"] = uploadCpu;
        state.counters["download_cpu_ms"] = cpuMs() - cpuStart - uploadCpu;
        if (b.store->noteCount() != corpus().size() || b.store->pendingUploadCount() != 0)
            state.SkipWithError("B did not receive everything");

        // Where the download's time goes, outside the timed run: the same
        // download into a device whose full-text index is not kept up; the
        // titles and previews of every note; one commit per fetched page.
        Device c(server, folder.filePath(u"c"_s), 400);
        c.store->write([](DatabaseConnection &db) {
            for (const QString &suffix : {u"ai"_s, u"ad"_s, u"au"_s})
                db.execute(u"DROP TRIGGER __noteSearch_"_s + suffix);
        });
        timer.restart();
        c.engine->runPass();
        state.counters["fulltext_ms"] = download - double(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        for (const auto &[relPath, text] : corpus()) benchmark::DoNotOptimize(Note::makeSynced(text, relPath));
        state.counters["titles_ms"] = double(timer.nsecsElapsed()) / 1e6;
        const int pages = c.transport->fetchCalls();
        timer.restart();
        for (int i = 0; i < pages; ++i)
            c.store->write([&](DatabaseConnection &db) { LocalStore::saveSyncState(db, u"probe"_s, QByteArray::number(i)); });
        state.counters["commits_ms"] = double(timer.nsecsElapsed()) / 1e6;
        state.counters["pages"] = pages;
    }
}
BENCHMARK(BM_InitialSync)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void BM_PassWithNothingToDo(benchmark::State &state)
{
    QTemporaryDir folder;
    auto server = std::make_shared<LoopbackServer>();
    Device a(server, folder.filePath(u"a"_s), 400);
    fill(a, 1000, 64);
    a.engine->runPass();
    a.engine->runPass();
    for (auto _ : state) a.engine->runPass();
    if (a.engine->status().sent != 0 || a.engine->status().received != 0) state.SkipWithError("the pass did something");
}
BENCHMARK(BM_PassWithNothingToDo)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_FetchedPageThatAllMerges(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir folder;
        auto server = std::make_shared<LoopbackServer>();
        Device a(server, folder.filePath(u"a"_s), 250);
        Device b(server, folder.filePath(u"b"_s), 250);
        fill(a, 0, 0);
        a.engine->runPass();
        b.engine->fetchAll();
        // 250 notes: a line added at the top elsewhere, at the end here.
        const QList<StoredNote> notes = a.store->allNotes().mid(0, 250);
        for (const StoredNote &note : notes) {
            const QString top = note.body.section(u'\n', 0, 0) + u"\nelsewhere\n"_s + note.body.section(u'\n', 1);
            a.store->saveBody(note.id, top, created.addDays(1), 0);
            b.store->saveBody(note.id, note.body + u"\nhere\n"_s, created.addDays(1), 0);
        }
        a.engine->runPass();
        QElapsedTimer timer;
        const double cpuStart = cpuMs();
        timer.start();
        b.engine->fetchAll();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.counters["cpu_ms"] += cpuMs() - cpuStart;
        if (b.engine->status().conflicts != 0) state.SkipWithError("a merge collided");
        if (b.engine->status().received != corpus().size() + 250) state.SkipWithError("not one page of 250");
    }
    state.counters["cpu_ms"].flags = benchmark::Counter::kAvgIterations;
}
BENCHMARK(BM_FetchedPageThatAllMerges)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

} // namespace

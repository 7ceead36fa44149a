// Shared folders and folder images: a folder of 2,000 notes shared by its
// owner and accepted by a participant, from making the share to the
// participant's database holding every note (target: under 3 s), over the
// in-process record service; and the image scan of an unchanged synced
// folder with 20,000 images (target: under 100 ms).
#include "Clipper/FolderImages.h"
#include "Cloud/CkService.h"
#include "Cloud/CloudKitTransport.h"
#include "Database/LocalStore.h"
#include "Database/SyncZone.h"
#include "Records/RecordRules.h"
#include "Records/SqliteRecordStore.h"
#include "Sync/SyncEngine.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <chrono>
#include <thread>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

// One user's end of the sync: a database file, a transport over it and an engine joining the two.
// Each device makes its own service object for its user, but both are handed the same rules
// object, and through it records written by one device can reach the other.
struct Device {
    std::shared_ptr<LocalStore> store;
    std::shared_ptr<CloudKitTransport> transport;
    std::unique_ptr<SyncEngine> engine;

    Device(const std::shared_ptr<RecordRules> &rules, const QString &user, const QString &folder)
    {
        QDir().mkpath(folder);
        store = LocalStore::open(folder + u"/Synced.sqlite"_s);
        CloudKitTransport::Options options;
        options.assetFolder = folder + u"/assets"_s;
        // The benchmark calls runPass itself at each point where records have to move.
        options.automaticallySync = false;
        transport = std::make_shared<CloudKitTransport>(store, std::make_shared<InProcessCkService>(rules, user),
                                                        CkContainer::defaultIdentifier, options);
        engine = std::make_unique<SyncEngine>(store, transport, user, 250, std::nullopt);
    }
    ~Device()
    {
        // The members would be destroyed engine first anyway, but only after this body has run.
        // Resetting here makes sure the engine is gone before the transport it was built with is
        // stopped.
        engine.reset();
        transport->stop();
    }
};

void BM_ShareTwoThousandNotesAndAccept(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        // Fresh in-memory records for every iteration, so nothing from an earlier share is left to
        // find. Both users must be added to this one object that the two devices are built on.
        auto rules = std::make_shared<RecordRules>(SqliteRecordStore::inMemory());
        rules->addUser(u"owner"_s);
        rules->addUser(u"writer"_s);
        Device owner(rules, u"owner"_s, dir.filePath(u"owner"_s));
        Device writer(rules, u"writer"_s, dir.filePath(u"writer"_s));
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < 2000; ++i)
            owner.store->createNote(u"# Day %1\n\nWe walked to the lake and back, %1 times.\n"_s.arg(i),
                                    u"Trip/Day %1.md"_s.arg(i), QUuid::createUuid(), now);
        // A first pass over the 2,000 new notes outside the measure, so that the clock starts at
        // making the share.
        owner.engine->runPass();
        state.ResumeTiming();

        const QString name = u"Share-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const QString zone = SyncZone::key(name, SyncZone::defaultOwner);
        // The owner's database marks the folder as shared before the share and the invitation are
        // made; the pass after them takes the change to the service. The participant mirrors this:
        // it accepts, enters the joined zone in its database, and only then runs its pass.
        owner.store->touchSharedFolder(SharedFolder::make(zone, u"Trip"_s, u"Trip"_s, true));
        owner.transport->createShare(zone, u"Trip"_s);
        const QString address = owner.transport->invite(zone, u"writer"_s, true);
        owner.engine->runPass();
        const auto [joined, title] = writer.transport->acceptShare(writer.transport->container()->shareMetadata(address));
        writer.store->ensureSharedFolder(joined, title);
        writer.engine->runPass();
        const qint64 held = writer.store->noteCount();
        // The participant created no notes of its own, so a count over its whole database is the
        // count of shared notes that arrived.
        if (held != 2000) state.SkipWithError(("the participant holds " + std::to_string(held) + " notes").c_str());
    }
}
BENCHMARK(BM_ShareTwoThousandNotesAndAccept)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ImageScanOfAnUnchangedFolder(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(u"Notes"_s);
    // 200 folders of 100 images. Each file holds its own number, 0 to 19999 (folder 3, image 7
    // holds 307), so no two have the same content.
    for (int note = 0; note < 200; ++note) {
        const QString folder = root + u"/Trip/assets/Day %1"_s.arg(note);
        QDir().mkpath(folder);
        for (int image = 0; image < 100; ++image) {
            QFile file(folder + u"/photo %1.png"_s.arg(image));
            if (file.open(QIODevice::WriteOnly)) file.write(QByteArray::number(note * 100 + image));
        }
    }
    // Older than the first scan's mark, which lies a little before its start.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const auto store = LocalStore::inMemory();
    // Fills the store with what the later scans compare against. It uses the default reader, so
    // its reads are not counted below.
    if (FolderImages::runImageScan(root, *store) != 20000) state.SkipWithError("the first scan missed images");
    int reads = 0;
    const FolderImages::Reader counting = [&reads](const QString &path) {
        ++reads;
        return FolderImages::fileReader()(path);
    };
    for (auto _ : state) benchmark::DoNotOptimize(FolderImages::runImageScan(root, *store, counting));
    // The total over all iterations, not a mean: it stays 0 as long as no scan opens an unchanged
    // image.
    state.counters["files read"] = reads;
}
BENCHMARK(BM_ImageScanOfAnUnchangedFolder)->Unit(benchmark::kMillisecond);

} // namespace

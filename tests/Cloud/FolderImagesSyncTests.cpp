// Two devices of one user and the synced folder's images: an image pasted on
// one gives one attachment row and arrives on the other byte for byte, whose
// open editors hear of it; nothing is written back, and an unchanged
// folder's rescan reads no file.
#include "SyncControllerFixture.h"

#include "Clipper/FolderImages.h"
#include "Clipper/ImageCache.h"
#include "Platform/AttachmentHooks.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

class FolderImagesSyncTest : public SyncControllerFixture {
protected:
    void TearDown() override
    {
        Attachments::setOnImageSaved({});
        Attachments::setOnImageFileChanged({});
        SyncControllerFixture::TearDown();
    }
};

TEST_F(FolderImagesSyncTest, APastedImageArrivesOnTheOtherDeviceByteForByte)
{
    const QString folderA = temp.file(u"Notes"_s), folderB = temp.file(u"b/Notes"_s);
    QDir().mkpath(folderA);
    QDir().mkpath(folderB);
    defaults.set(SyncController::folderKey, folderA);
    running();

    Defaults defaultsB{u"test.sync.b"_s, temp.file(u"b"_s)};
    FakeSecretStore secretsB;
    defaultsB.set(SyncController::serverKey, u"https://sync.example.org"_s);
    defaultsB.set(SyncController::folderKey, folderB);
    secretsB.items.insert(SyncController::keyService, "alice-key");
    std::unique_ptr<SyncController> deviceB = makeDevice(defaultsB, secretsB, u"b/data"_s);
    deviceB->setEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return deviceB->isRunning() && deviceB->lastSynced(); }, 10000));
    // B's hooks: the files its passes write reach its image cache.
    FolderImages::install(*deviceB);
    QSignalSpy reloaded(&ImageCache::shared(), &ImageCache::localFilesChanged);

    // What pasting into a note of A's folder does: the file, then its row.
    QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
    for (int i = 0; i < 5000; ++i) bytes.append(char(i * 7 % 251));
    const QString pasted = folderA + u"/Trip/assets/Day 1/pasted.png"_s;
    writeFile(pasted, bytes);
    ASSERT_TRUE(FolderImages::queueImage(pasted, folderA, *controller->store()));
    EXPECT_EQ(controller->store()->read([](DatabaseConnection &db) { return LocalStore::attachmentPaths(db); }),
              QStringList{u"Trip/assets/Day 1/pasted.png"_s});

    controller->syncSoon(u"manual"_s);
    settle();
    EXPECT_EQ(controller->pendingCount(), 0);
    EXPECT_FALSE(FolderImages::queueImage(pasted, folderA, *controller->store())) << "sent and unchanged: no new write";
    deviceB->syncSoon(u"manual"_s);
    const QString arrived = folderB + u"/Trip/assets/Day 1/pasted.png"_s;
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(arrived) && readFile(arrived) == bytes; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return reloaded.count() > 0; }, 5000)) << "B's open editors reload their images";
    waitUntil([&] { return !deviceB->isPassRunning(); }, 5000);
    spin(100);
    EXPECT_EQ(deviceB->pendingCount(), 0) << "nothing written back";

    // Rescanning an unchanged folder reads no file, on either device.
    for (const auto &[root, store] : {std::pair{folderA, controller->store()}, std::pair{folderB, deviceB->store()}}) {
        FolderImages::runImageScan(root, *store);
        QStringList reads;
        const auto counting = [&reads](const QString &path) {
            reads << path;
            return FolderImages::fileReader()(path);
        };
        EXPECT_EQ(FolderImages::runImageScan(root, *store, counting), 0);
        EXPECT_TRUE(reads.isEmpty()) << reads.join(u", "_s).toStdString();
    }
    deviceB.reset();
}

} // namespace

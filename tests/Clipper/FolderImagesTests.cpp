// The synced folder's images as attachment rows: what a saved image and a
// scan record, and that an unchanged folder's scan reads no file.
#include "Clipper/FolderImages.h"
#include "Database/LocalStore.h"
#include "Sync/SyncLog.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

class FolderImagesTest : public ::testing::Test {
protected:
    TempDir temp;
    std::shared_ptr<LocalStore> store = LocalStore::inMemory();
    QStringList reads;
    FolderImages::Reader reader = [this](const QString &path) {
        reads << path;
        return FolderImages::fileReader()(path);
    };

    QString root() const { return temp.file(u"Notes"_s); }
    void put(const QString &relative, const QByteArray &bytes = "image bytes")
    {
        writeFile(root() + u'/' + relative, bytes);
    }
    QStringList rows() const
    {
        QStringList paths = store->read([](DatabaseConnection &db) { return LocalStore::attachmentPaths(db); });
        paths.sort();
        return paths;
    }
};

TEST_F(FolderImagesTest, ScansRecordImagesInAssetsFoldersOnlyAndAnUnchangedFolderReadsNothing)
{
    put(u"Trip/assets/Day 1/beach.png"_s);
    put(u"Trip/Assets/Day 2/map.JPG"_s);
    put(u"Trip/photo.png"_s);                   // not in an assets folder
    put(u"Trip/assets-old/x.png"_s);            // a name that only begins with "assets"
    put(u"Trip/assets/Day 1/notes.txt"_s);      // not an image
    put(u"Trip/assets/.hidden.png"_s);          // hidden
    put(u"Trip/.cache/assets/y.png"_s);         // in a hidden folder
    QDir().mkpath(root() + u"/Trip/assets/folder.png"_s); // a folder named like an image
    // Older than the scan's mark, which lies a little before its start.
    spin(150);

    EXPECT_EQ(FolderImages::runImageScan(root(), *store, reader), 2);
    EXPECT_EQ(rows(), (QStringList{u"Trip/Assets/Day 2/map.JPG"_s, u"Trip/assets/Day 1/beach.png"_s}));

    // Nothing changed: no file is read, nothing is recorded.
    reads.clear();
    EXPECT_EQ(FolderImages::runImageScan(root(), *store, reader), 0);
    EXPECT_EQ(reads, QStringList{});

    // A new image is read alone.
    spin(20);
    put(u"Trip/assets/Day 3/boat.gif"_s);
    reads.clear();
    EXPECT_EQ(FolderImages::runImageScan(root(), *store, reader), 1);
    EXPECT_EQ(reads, QStringList{root() + u"/Trip/assets/Day 3/boat.gif"_s});

    // A watermark that does not read back as a number makes every file count as changed.
    store->saveSyncState(u"imageScan"_s, QByteArray("12 "));
    reads.clear();
    FolderImages::runImageScan(root(), *store, reader);
    EXPECT_EQ(reads.size(), 3);
    const auto mark = store->syncState(u"imageScan"_s);
    ASSERT_TRUE(mark);
    EXPECT_TRUE(mark->contains('.')) << mark->constData();
}

TEST_F(FolderImagesTest, ASavedImageIsRecordedOnlyInsideTheSyncedFolder)
{
    struct Case {
        QString path;
        bool recorded;
    } cases[] = {
        {root() + u"/Trip/assets/Day 1/pasted.png"_s, true},
        {root() + u"/Trip/assets/Day 1/../Day 1/again.png"_s, true},
        {temp.file(u"Notes2/assets/Day/other.png"_s), false},
        {temp.file(u"Elsewhere/assets/x.png"_s), false},
        {root() + u"/Trip/pasted.png"_s, false},
    };
    for (const Case &c : cases) {
        writeFile(c.path, "png");
        EXPECT_EQ(FolderImages::queueImage(c.path, root(), *store, reader), c.recorded) << c.path.toStdString();
    }
    EXPECT_EQ(rows(), (QStringList{u"Trip/assets/Day 1/again.png"_s, u"Trip/assets/Day 1/pasted.png"_s}));
}

} // namespace

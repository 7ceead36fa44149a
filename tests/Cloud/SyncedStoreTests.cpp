/*
 * Checks an accessor that calls its opening function only when the store is asked for, keeps the
 * database once it has one, and turns a thrown FileError into a notice. One test fails the opening
 * on demand and counts attempts and signals; the other opens a real file below a temporary folder.
 */
#include "Cloud/SyncedStore.h"

#include "Database/LocalStore.h"
#include "Platform/FileIO.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

TEST(SyncedStore, OpensOnceAndRetriesAfterAFailure)
{
    int attempts = 0;
    bool fails = true;
    const auto database = LocalStore::inMemory();
    SyncedStore accessor([&]() -> std::shared_ptr<LocalStore> {
        ++attempts;
        if (fails) throw FileError(u"/data/Synced.sqlite"_s, 13, u"Permission denied"_s);
        return database;
    });
    QSignalSpy notices(&accessor, &SyncedStore::noticeChanged);

    EXPECT_EQ(accessor.store(), nullptr);
    EXPECT_TRUE(accessor.notice().startsWith(u"Couldn’t open the synced library: "_s)) << accessor.notice().toStdString();
    EXPECT_TRUE(accessor.notice().contains(u"Permission denied"_s));
    EXPECT_EQ(accessor.store(), nullptr);
    EXPECT_EQ(attempts, 2) << "every call tries again";
    EXPECT_EQ(notices.count(), 1) << "the same notice is not announced twice";

    // The opening function captures this flag by reference, so the next call to store() succeeds.
    fails = false;
    EXPECT_EQ(accessor.store(), database);
    EXPECT_TRUE(accessor.notice().isEmpty());
    EXPECT_EQ(accessor.store(), database);
    EXPECT_EQ(attempts, 3) << "an open database is kept";
    // The second signal comes from the notice being cleared.
    EXPECT_EQ(notices.count(), 2);
}

TEST(SyncedStore, OpensAFileInAFolderItMakes)
{
    test::TempDir data;
    const QString path = data.file(u"deeper/Synced.sqlite"_s);
    SyncedStore accessor([path] { return LocalStore::open(path); });
    const auto store = accessor.store();
    ASSERT_NE(store, nullptr);
    store->setSetting(u"kitchen.groceries"_s, u"{}"_s, QDateTime::currentDateTime());
    // A separate open of the same path reads the value, so it must have reached the file.
    EXPECT_EQ(LocalStore::open(path)->settingValue(u"kitchen.groceries"_s), u"{}"_s);
}

} // namespace

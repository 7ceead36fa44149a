#include "Store/FolderWatcher.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

TEST(FolderWatcher, ReportsChangeInNestedFolderCreatedAfterStart)
{
    TempDir dir;
    int calls = 0;
    auto watcher = FolderWatcher::create(dir.path(), 0.4, [&] { ++calls; });
    ASSERT_TRUE(watcher);
    QDir().mkpath(dir.file(u"a/b/c"_s));
    ASSERT_TRUE(waitUntil([&] { return calls > 0; }, 1000));
    spin(500); // let the latency pass
    calls = 0;
    QElapsedTimer clock;
    clock.start();
    writeFile(dir.file(u"a/b/c/deep.md"_s), "x");
    ASSERT_TRUE(waitUntil([&] { return calls > 0; }, 1000));
    EXPECT_LT(clock.elapsed(), 400) << "the first change after a quiet spell is reported at once";
}

TEST(FolderWatcher, BurstGivesAtMostTwoCalls)
{
    TempDir dir;
    int calls = 0;
    auto watcher = FolderWatcher::create(dir.path(), 0.4, [&] { ++calls; });
    ASSERT_TRUE(watcher);
    QElapsedTimer burst;
    burst.start();
    for (int i = 0; i < 20; ++i) {
        writeFile(dir.file(u"note %1.md"_s.arg(i)), "saved");
        spin(10);
    }
    // About 0.2 s on an idle machine; a loaded one stretches the burst, and
    // each further latency it spans may give one more call.
    const int spans = int(burst.elapsed() / 400);
    spin(1000);
    EXPECT_GE(calls, 1);
    EXPECT_LE(calls, 2 + spans);
}

TEST(FolderWatcher, NothingBeforeStartAndNothingAfterDrop)
{
    TempDir dir;
    writeFile(dir.file(u"before.md"_s), "x");
    int calls = 0;
    auto watcher = FolderWatcher::create(dir.path(), 0.4, [&] { ++calls; });
    ASSERT_TRUE(watcher);
    spin(300);
    EXPECT_EQ(calls, 0);

    writeFile(dir.file(u"one.md"_s), "x");
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }, 1000));
    writeFile(dir.file(u"two.md"_s), "x"); // pending inside the latency
    spin(20);
    watcher.reset();
    spin(800);
    EXPECT_EQ(calls, 1);
}

TEST(FolderWatcher, RenamedFolderIsStillWatched)
{
    TempDir dir;
    QDir().mkpath(dir.file(u"old/sub"_s));
    int calls = 0;
    auto watcher = FolderWatcher::create(dir.path(), 0.1, [&] { ++calls; });
    ASSERT_TRUE(watcher);
    ASSERT_TRUE(QDir().rename(dir.file(u"old"_s), dir.file(u"new"_s)));
    spin(300);
    calls = 0;
    QDir().mkpath(dir.file(u"new/sub/later"_s));
    spin(300);
    calls = 0;
    writeFile(dir.file(u"new/sub/later/note.md"_s), "x");
    EXPECT_TRUE(waitUntil([&] { return calls > 0; }, 1000));
}

TEST(FolderWatcher, MissingFolderGivesNoWatcher)
{
    EXPECT_FALSE(FolderWatcher::create(u"/nonexistent/folder"_s, 0.4, [] {}));
}

/*
 * Changes real files in temporary folders and counts how often a folder watcher calls back. Some
 * tests run for both ways of making a watcher: at once, and with the subfolders walked in the
 * background. Where an earlier change could still be reported late, the test waits past the
 * latency and sets the count back to zero before the change it is about. Tests that hold the
 * background walk make the holder before the watcher and release it when the walk may go on.
 */
#include "Store/FolderWatcher.h"

#include "HeldWalks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

enum class Start { atOnce, inBackground };

// A watcher that watches the whole tree, made either way.
std::unique_ptr<FolderWatcher> watchTree(Start start, const QString &folder, double latency,
                                         std::function<void()> onChange)
{
    if (start == Start::atOnce) return FolderWatcher::create(folder, latency, std::move(onChange));
    auto watcher = FolderWatcher::createInBackground(folder, latency, std::move(onChange), {});
    // Waiting here lets callers treat both kinds alike. The wait's result is dropped, so after 5 s
    // a watcher that isn't ready is still returned and each caller must check isReady() itself.
    if (watcher) waitUntil([&] { return watcher->isReady(); }, 5000);
    return watcher;
}

const Start starts[] = {Start::atOnce, Start::inBackground};

} // namespace

TEST(FolderWatcher, ReportsChangeInNestedFolderCreatedAfterStart)
{
    for (const Start start : starts) {
        // The trace prints 0 for atOnce and 1 for inBackground, which tells the two rounds apart
        // in a failure.
        SCOPED_TRACE(int(start));
        TempDir dir;
        int calls = 0;
        auto watcher = watchTree(start, dir.path(), 0.4, [&] { ++calls; });
        ASSERT_TRUE(watcher && watcher->isReady());
        // Three levels appear in one go, so the write to a/b/c below is seen only if the watcher
        // has taken up folders it first met while running.
        QDir().mkpath(dir.file(u"a/b/c"_s));
        ASSERT_TRUE(waitUntil([&] { return calls > 0; }, 1000));
        spin(500); // let the latency pass
        calls = 0;
        QElapsedTimer clock;
        clock.start();
        writeFile(dir.file(u"a/b/c/deep.md"_s), "x");
        ASSERT_TRUE(waitUntil([&] { return calls > 0; }, 1000));
        // The bound equals the latency of 0.4 s: a report held back until the latency ran out
        // would take too long.
        EXPECT_LT(clock.elapsed(), 400) << "the first change after a quiet spell is reported at once";
    }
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
    // Longer than the 400 ms latency, so a call still due for the end of the burst is counted too.
    spin(1000);
    EXPECT_GE(calls, 1);
    // A burst of 230 ms gives 230 / 400 = 0 spans and a limit of 2; one of 900 ms gives 2 spans
    // and a limit of 4.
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
    // This first report starts the latency that the next write has to fall into.
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }, 1000));
    writeFile(dir.file(u"two.md"_s), "x"); // pending inside the latency
    spin(20);
    watcher.reset();
    // Twice the latency: a call left pending by the dropped watcher would have come by now.
    spin(800);
    EXPECT_EQ(calls, 1);
}

TEST(FolderWatcher, RenamedFolderIsStillWatched)
{
    for (const Start start : starts) {
        SCOPED_TRACE(int(start));
        TempDir dir;
        QDir().mkpath(dir.file(u"old/sub"_s));
        int calls = 0;
        auto watcher = watchTree(start, dir.path(), 0.1, [&] { ++calls; });
        ASSERT_TRUE(watcher && watcher->isReady());
        ASSERT_TRUE(QDir().rename(dir.file(u"old"_s), dir.file(u"new"_s)));
        spin(300);
        calls = 0;
        // This folder is made after the rename, inside a folder that was only moved, so the
        // watcher has to pick it up under the new path.
        QDir().mkpath(dir.file(u"new/sub/later"_s));
        spin(300);
        calls = 0;
        writeFile(dir.file(u"new/sub/later/note.md"_s), "x");
        EXPECT_TRUE(waitUntil([&] { return calls > 0; }, 1000));
    }
}

TEST(FolderWatcher, MissingFolderGivesNoWatcher)
{
    // A missing root shows as a null result of the call itself, in the background form too, so
    // callers learn of it without waiting for a ready call.
    EXPECT_FALSE(FolderWatcher::create(u"/nonexistent/folder"_s, 0.4, [] {}));
    EXPECT_FALSE(FolderWatcher::createInBackground(u"/nonexistent/folder"_s, 0.4, [] {}, [] {}));
}

// In the background the folder itself is watched at once and the folders
// under it once the walk has passed them; only then is the watcher ready,
// and from then on a change anywhere in the tree is reported. Hidden folders
// are watched, links to folders are not followed.
TEST(FolderWatcher, BackgroundWatcherIsReadyOnceEveryFolderIsWatched)
{
    TempDir dir;
    const QStringList deepest = {u"a/b/c/d"_s, u"a/e"_s, u".hidden/f"_s, u"g h/i"_s};
    for (const QString &folder : deepest) QDir().mkpath(dir.file(folder));
    TempDir outside;
    ASSERT_TRUE(QFile::link(outside.path(), dir.file(u"a/link"_s)));

    // Must exist before the watcher: otherwise the walk could end before the checks that it isn't
    // ready yet.
    HeldWalks held;
    int calls = 0, readies = 0;
    auto watcher = FolderWatcher::createInBackground(dir.path(), 0.05, [&] { ++calls; }, [&] { ++readies; });
    ASSERT_TRUE(watcher);
    spin(200);
    EXPECT_FALSE(watcher->isReady());
    EXPECT_EQ(readies, 0);
    writeFile(dir.file(u"top.md"_s), "x");
    EXPECT_TRUE(waitUntil([&] { return calls > 0; }, 1000)) << "the folder itself is watched at once";

    held.release();
    ASSERT_TRUE(waitUntil([&] { return watcher->isReady(); }, 5000));
    EXPECT_EQ(readies, 1);
    for (const QString &folder : deepest) {
        SCOPED_TRACE(folder.toStdString());
        // Twice the latency of 0.05 s, so the report of the previous write is in before the count
        // is cleared.
        spin(100);
        calls = 0;
        writeFile(dir.file(folder + u"/note.md"_s), "x");
        EXPECT_TRUE(waitUntil([&] { return calls > 0; }, 1000));
    }
    spin(100);
    calls = 0;
    writeFile(outside.file(u"elsewhere.md"_s), "x");
    spin(300);
    EXPECT_EQ(calls, 0) << "a link to a folder is not followed";
    // The writes since then must not have announced readiness a second time.
    EXPECT_EQ(readies, 1);
}

TEST(FolderWatcher, DroppedBeforeItsWalkEndsCallsNothing)
{
    TempDir dir;
    QDir().mkpath(dir.file(u"a/b"_s));
    HeldWalks held;
    int calls = 0, readies = 0;
    auto watcher = FolderWatcher::createInBackground(dir.path(), 0.05, [&] { ++calls; }, [&] { ++readies; });
    ASSERT_TRUE(watcher);
    // Dropped while its walk is still held, so the walk goes on after its watcher is gone.
    watcher.reset();
    held.release();
    // The write must come after the walk has ended, or the test could pass just because the walk
    // was still under way.
    FolderWatcher::backgroundQueue().waitForDone();
    writeFile(dir.file(u"a/b/note.md"_s), "x");
    spin(300);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(readies, 0);
}

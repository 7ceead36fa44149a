#include "Platform/CorePerf.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <chrono>
#include <semaphore>
#include <thread>

using namespace wenk;
using namespace Qt::StringLiterals;

TEST(CorePerf, WithoutSinkBodyRunsOnceAndResultReturns)
{
    CorePerf::setLog(nullptr);
    int runs = 0;
    EXPECT_EQ(CorePerf::measure(u"x"_s, [&] { return ++runs * 10; }), 10);
    EXPECT_EQ(runs, 1);
    CorePerf::measure(u"void"_s, [&] { ++runs; });
    EXPECT_EQ(runs, 2);
}

TEST(CorePerf, WithSinkOneLineAfterBody)
{
    QStringList lines;
    bool bodyDone = false;
    CorePerf::setLog([&](const QString &line) {
        EXPECT_TRUE(bodyDone);
        lines.append(line);
    });
    QString r = CorePerf::measure(u"load"_s, [&] {
        bodyDone = true;
        return u"ok"_s;
    });
    CorePerf::line(u"  caches invalidated (notes changed)"_s);
    CorePerf::setLog(nullptr);
    EXPECT_EQ(r, u"ok"_s);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(u"  load: "_s));
    EXPECT_TRUE(lines[0].endsWith(u" ms"_s));
    EXPECT_EQ(lines[1], u"  caches invalidated (notes changed)"_s);
}

TEST(CorePerf, LineFormat)
{
    EXPECT_EQ(CorePerf::formatLine(u"load"_s, 12.34), u"  load: 12.3 ms"_s);
    EXPECT_EQ(CorePerf::formatLine(u"x"_s, 0.04), u"  x: 0.0 ms"_s);
    EXPECT_EQ(CorePerf::formatLine(u"x"_s, 1234.56), u"  x: 1234.6 ms"_s);
    EXPECT_EQ(CorePerf::formatLine(u"größe"_s, 1), u"  größe: 1.0 ms"_s);
}

// A sink usually refers to its owner (a test's list of lines, a trace
// file): once removed, no thread may call it, neither a measured body that
// began before the removal nor a call already inside the sink.
TEST(CorePerf, RemovedSinkIsNeverCalledAgain)
{
    std::atomic<bool> removed = false;
    std::atomic<int> callsAfterRemoval = 0;
    const auto sink = [&](const QString &) {
        if (removed) ++callsAfterRemoval;
    };

    // A measured body still running when the sink goes.
    CorePerf::setLog(sink);
    std::binary_semaphore bodyStarted(0), sinkRemoved(0);
    std::thread measuring([&] {
        CorePerf::measure(u"slow"_s, [&] {
            bodyStarted.release();
            sinkRemoved.acquire();
        });
    });
    bodyStarted.acquire();
    CorePerf::setLog(nullptr);
    removed = true;
    sinkRemoved.release();
    measuring.join();
    EXPECT_EQ(callsAfterRemoval, 0);

    // A call inside the sink when it is replaced: the replacement waits for it.
    removed = false;
    std::binary_semaphore inSink(0), mayLeave(0);
    std::atomic<bool> left = false;
    CorePerf::setLog([&](const QString &) {
        inSink.release();
        mayLeave.acquire();
        left = true;
    });
    std::thread calling([] { CorePerf::line(u"  line"_s); });
    inSink.acquire();
    std::thread replacing([&] {
        CorePerf::setLog(nullptr);
        EXPECT_TRUE(left);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    mayLeave.release();
    replacing.join();
    calling.join();
}

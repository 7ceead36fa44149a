#include "Shell/SingleInstance.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>

#include <atomic>
#include <future>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// The running instance and a later launch in one process: the later launch
// blocks while it hands over, so it runs on a thread of its own while this
// thread's event loop serves the running one.
class SingleInstanceTest : public ::testing::Test {
protected:
    std::future<bool> launchAgain(const QString &argument)
    {
        return std::async(std::launch::async, [name = m_name, argument] {
            return SingleInstance(name).handOver(argument, 5000);
        });
    }

    static bool finished(const std::future<bool> &launch)
    {
        return waitUntil([&] { return launch.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000);
    }

    TempDir m_dir;
    QString m_name = m_dir.file(u"instance.sock"_s);
};

TEST_F(SingleInstanceTest, ALaterLaunchHandsItsArgumentToTheRunningInstance)
{
    SingleInstance running(m_name);
    ASSERT_TRUE(running.listen());
    QSignalSpy received(&running, &SingleInstance::argumentReceived);

    for (const QString &argument : {u"/home/someone/Notes ✓/Plan.md"_s, QString()}) {
        auto launch = launchAgain(argument);
        ASSERT_TRUE(finished(launch));
        EXPECT_TRUE(launch.get());
        ASSERT_EQ(received.size(), 1);
        EXPECT_EQ(received.takeFirst().first().toString(), argument);
    }
}

TEST_F(SingleInstanceTest, WithoutARunningInstanceTheLaunchKeepsItsArgumentAndListens)
{
    SingleInstance first(m_name);
    EXPECT_FALSE(first.handOver(u"/tmp"_s, 1000));
    ASSERT_TRUE(first.listen());
    // A second program on the same name now finds the first.
    auto launch = launchAgain(u"/tmp"_s);
    ASSERT_TRUE(finished(launch));
    EXPECT_TRUE(launch.get());
}

TEST_F(SingleInstanceTest, TheSocketOfAProgramThatDiedIsTakenOver)
{
    // A bound socket whose process is gone: its file stays, no one answers.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(m_name);
    ASSERT_LT(size_t(path.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(m_name));

    SingleInstance launch(m_name);
    EXPECT_FALSE(launch.handOver(u"/tmp"_s, 1000));
    ASSERT_TRUE(launch.listen());
    QSignalSpy received(&launch, &SingleInstance::argumentReceived);
    auto later = launchAgain(u"/srv"_s);
    ASSERT_TRUE(finished(later));
    EXPECT_TRUE(later.get());
    ASSERT_EQ(received.size(), 1);
}

TEST(SingleInstanceName, IsTheUsers)
{
    EXPECT_EQ(SingleInstance::userServerName(), u"wenk-halvira-"_s + QString::number(::getuid()));
}

} // namespace

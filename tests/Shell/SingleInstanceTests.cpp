#include "Shell/SingleInstance.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QSignalSpy>

#include <atomic>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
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

    for (const QString &argument : {u"/home/someone/Notes ✓/Plan.md"_s, u"wenk-share:owner/Share-1#secret"_s, QString()}) {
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

// A temporary folder of the test's own while it lives, so nothing here
// meets another program's sockets.
class PrivateTemp {
public:
    PrivateTemp() : m_before(qgetenv("TMPDIR"))
    {
        QDir().mkpath(path());
        qputenv("TMPDIR", QFile::encodeName(path()));
    }
    ~PrivateTemp()
    {
        if (m_before.isNull()) qunsetenv("TMPDIR");
        else qputenv("TMPDIR", m_before);
    }
    QString path() const { return m_dir.file(u"tmp"_s); }

private:
    TempDir m_dir;
    QByteArray m_before;
};

// The socket lives where only this user can reach it: the user's runtime
// folder when it is private, else a private folder of our own.
TEST(SingleInstanceName, LivesInAFolderOnlyThisUserCanEnter)
{
    const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", runtimeBefore); });
    const PrivateTemp tmp;
    TempDir dir;
    const QString runtime = dir.file(u"runtime"_s);
    ASSERT_EQ(::mkdir(QFile::encodeName(runtime).constData(), 0700), 0);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    EXPECT_EQ(SingleInstance::userServerName(), runtime + u"/wenk-halvira.socket"_s);

    // A runtime folder others may enter, or none, gives our own folder.
    const QString own = tmp.path() + u"/wenk-halvira-"_s + QString::number(::geteuid()) + u"-run"_s;
    for (const bool set : {true, false}) {
        if (set) ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0755), 0);
        else qunsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(SingleInstance::userServerName(), own + u"/wenk-halvira.socket"_s);
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(own).constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    // Our folder's place taken by something we can't trust: no socket at all.
    QDir(own).removeRecursively();
    ASSERT_TRUE(QFile::link(dir.path(), own));
    EXPECT_EQ(SingleInstance::userServerName(), QString());
    QFile::remove(own);
}

// Another user's listener at the old shared place (a socket named for the
// user in the temporary folder) is never found; and a listener that is not
// this user's gets nothing, nor does a launch that is not this user's.
TEST_F(SingleInstanceTest, ArgumentsGoOnlyToAndFromThisUser)
{
    const PrivateTemp tmp;
    QLocalServer squatter;
    squatter.setSocketOptions(QLocalServer::WorldAccessOption);
    ASSERT_TRUE(squatter.listen(u"wenk-halvira-"_s + QString::number(::getuid())));
    int squatted = 0;
    QObject::connect(&squatter, &QLocalServer::newConnection, [&] { ++squatted; });
    EXPECT_FALSE(SingleInstance().handOver(u"/home/someone/Private"_s, 1000));
    test::spin(100);
    EXPECT_EQ(squatted, 0);

    // The listener's peer check says the launch is someone else's.
    SingleInstance running(m_name);
    running.setPeerCheck([](qintptr) { return false; });
    ASSERT_TRUE(running.listen());
    QSignalSpy received(&running, &SingleInstance::argumentReceived);
    auto launch = launchAgain(u"/home/someone/Private"_s);
    ASSERT_TRUE(finished(launch));
    EXPECT_FALSE(launch.get());
    EXPECT_TRUE(received.isEmpty());

    // The launch's peer check says the listener is someone else's: it sends nothing.
    running.setPeerCheck(&SingleInstance::isSameUser);
    QLocalServer listener;
    const QString other = m_dir.file(u"other.sock"_s);
    ASSERT_TRUE(listener.listen(other));
    QByteArray got;
    QObject::connect(&listener, &QLocalServer::newConnection, [&] {
        QLocalSocket *socket = listener.nextPendingConnection();
        QObject::connect(socket, &QLocalSocket::readyRead, [&got, socket] { got += socket->readAll(); });
    });
    auto doubting = std::async(std::launch::async, [other] {
        SingleInstance launch(other);
        launch.setPeerCheck([](qintptr) { return false; });
        return launch.handOver(u"/home/someone/Private"_s, 2000);
    });
    ASSERT_TRUE(finished(doubting));
    EXPECT_FALSE(doubting.get());
    test::spin(100);
    EXPECT_TRUE(got.isEmpty());

    // This user's own processes pass the real check both ways.
    auto own = launchAgain(u"/home/someone/Notes"_s);
    ASSERT_TRUE(finished(own));
    EXPECT_TRUE(own.get());
    ASSERT_EQ(received.size(), 1);
}

} // namespace

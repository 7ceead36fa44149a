#include "Shell/QuitGuard.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <csignal>

using namespace wenk;
using namespace wenk::test;

namespace {

// Counts saves and quits; the order of both is kept in `steps`.
struct Recorder {
    QStringList steps;
    QuitGuard::Action save() { return [this] { steps << QStringLiteral("save"); }; }
    QuitGuard::Action quit() { return [this] { steps << QStringLiteral("quit"); }; }
};

TEST(QuitGuardTest, ASignalIsCarriedIntoTheEventLoopWhereItSavesThenQuits)
{
    for (int signalNumber : {SIGTERM, SIGINT}) {
        Recorder recorder;
        QuitGuard guard(recorder.save(), recorder.quit());
        ASSERT_TRUE(guard.catchSignals());
        QSignalSpy received(&guard, &QuitGuard::signalReceived);

        ASSERT_EQ(::raise(signalNumber), 0);
        // Nothing happens inside the handler: only the event loop acts.
        EXPECT_TRUE(recorder.steps.isEmpty());
        ASSERT_TRUE(received.wait(5000));
        EXPECT_EQ(received.first().first().toInt(), signalNumber);
        EXPECT_EQ(recorder.steps, QStringList({QStringLiteral("save"), QStringLiteral("quit")}));
    }
}

TEST(QuitGuardTest, TheApplicationsEndSaves)
{
    Recorder recorder;
    QuitGuard guard(recorder.save(), recorder.quit());
    // aboutToQuit is Qt's own signal; activate it as QCoreApplication::exec does at its end.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    EXPECT_EQ(recorder.steps, QStringList({QStringLiteral("save")}));
}

TEST(QuitGuardTest, OnlyOneGuardCatchesSignals)
{
    Recorder recorder;
    QuitGuard first(recorder.save(), recorder.quit());
    QuitGuard second(recorder.save(), recorder.quit());
    EXPECT_TRUE(first.catchSignals());
    EXPECT_FALSE(second.catchSignals());
}

} // namespace

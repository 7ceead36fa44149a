/*
 * Drives a language model that runs as a child process and answers in lines of JSON, with bash
 * scripts playing the program. The fixture writes each script to a temporary folder and hands it
 * file paths, through which the tests learn its process id and what it was sent. respond returns a
 * QFuture that wait follows on the event loop while it measures stalls of the main thread;
 * isAvailable is asked from another thread. The last two tests cover the command preference, the
 * scripted fake and the language recognizer.
 */
#include "Platform/LocalProcessLanguageModel.h"

#include "Platform/Defaults.h"
#include "Platform/FakeLanguageModel.h"
#include "Platform/LanguageRecognizer.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <future>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// Answers probes; answers requests with "ok" and the request's length, logs
// every line it gets to $2, and writes its process id to $1.
const QByteArray answering = R"(
echo $$ > "$1"
while IFS= read -r line; do
  printf '%s\n' "$line" >> "$2"
  id=${line#*\"id\":}; id=${id%%[,\}]*}
  case $line in
    *'"probe":true'*) printf '{"id":%s,"available":true}\n' "$id" ;;
    *'"prompt":"fail'*) printf '{"id":%s,"error":"no recipe here"}\n' "$id" ;;
    *'"prompt":"noisy'*) head -c 200000 /dev/zero >&2; printf '{"id":%s,"text":"noisy"}\n' "$id" ;;
    *'"prompt":"connect'*)
      if (exec 3<>/dev/tcp/127.0.0.1/$3) 2>/dev/null; then reply=connected; else reply=refused; fi
      printf '{"id":%s,"text":"%s"}\n' "$id" "$reply" ;;
    *) printf '{"id":%s,"text":"ok"}\n' "$id" ;;
  esac
done
)";

// On a thread of its own: a pool's future may run its task on the waiting thread.
template <typename Work>
auto offMainThread(Work work)
{
    // get() blocks the calling thread until the work is done, so the work must not need the main
    // event loop to finish.
    return std::async(std::launch::async, work).get();
}

class LocalModel : public ::testing::Test {
protected:
    TempDir dir;

    // Writes a script under a new number each time, so a program still running from an earlier one
    // never has its file changed under it.
    QString script(const QByteArray &body)
    {
        const QString path = dir.file(u"model-%1.sh"_s.arg(++m_scripts));
        writeFile(path, body);
        return path;
    }

    // The first argument after the script's path, so the script sees it as $1; the log file
    // follows as $2.
    QString pidFile() const { return dir.file(u"pid"_s); }
    QString logFile() const { return dir.file(u"log"_s); }

    // Gives no value when the file holds no number, so a script that never got to write its
    // process id does not pass for process 0.
    std::optional<qint64> pid() const
    {
        bool ok = false;
        const qint64 value = readFile(pidFile()).trimmed().toLongLong(&ok);
        return ok ? std::optional(value) : std::nullopt;
    }

    // A killed process keeps its entry in /proc until its parent has collected it, so this turns
    // true only after the program is both dead and reaped.
    static bool isGone(qint64 pid) { return !QFileInfo::exists(u"/proc/%1"_s.arg(pid)); }

    // Waits for the future on the event loop while a 10 ms timer measures
    // how late the main thread ever was.
    struct Waited {
        // Set only when the future delivered a result; after a failure the message is in error and
        // this stays empty.
        std::optional<QString> text;
        QString error;
        qint64 elapsedMs = 0;
        qint64 worstLatenessMs = 0;
    };
    // Returns what became of the future, with the time it took. The timeout only ends the first
    // wait: waitForFinished then blocks for as long as the future is still open.
    static Waited wait(QFuture<QString> future, int timeoutMs = 20000)
    {
        Waited waited;
        QElapsedTimer clock;
        clock.start();
        QElapsedTimer tick;
        tick.start();
        QTimer timer;
        timer.setInterval(10);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            // restart() returns the time since the last tick, so a tick that comes after 60 ms
            // counts as 50 ms late.
            waited.worstLatenessMs = std::max(waited.worstLatenessMs, tick.restart() - 10);
        });
        timer.start();
        waitUntil([&] { return future.isFinished(); }, timeoutMs);
        waited.elapsedMs = clock.elapsed();
        try {
            // Rethrows the exception stored in the future, which is how a LanguageModelError gets
            // here.
            future.waitForFinished();
            // A future can finish without a result, for instance when cancelled, and result() must
            // not be called then.
            if (future.resultCount() > 0) waited.text = future.result();
        } catch (const LanguageModelError &error) {
            waited.error = error.description();
        }
        return waited;
    }

private:
    int m_scripts = 0;
};

TEST_F(LocalModel, SpeaksJsonLinesOneRequestAtATime)
{
    LocalProcessLanguageModel model({u"/bin/bash"_s, script(answering), pidFile(), logFile()});
    EXPECT_TRUE(offMainThread([&] { return model.isAvailable(); })) << "probed off the main thread";
    // Both requests are made before either is waited for, so the second one has to queue behind
    // the first.
    const auto first = model.respond(u"Be brief."_s, u"Title: \"Soup\"\n\nStir."_s, QJsonObject{{u"type"_s, u"object"_s}});
    const auto second = model.respond(u"Sort."_s, u"Item: milk\nSection:"_s);
    EXPECT_EQ(wait(first).text, u"ok"_s);
    EXPECT_EQ(wait(second).text, u"ok"_s);

    const QList<QByteArray> lines = readFile(logFile()).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 4) << "the start's probe, the probe asked, two requests";
    QList<QJsonObject> sent;
    for (const QByteArray &line : lines) sent.append(QJsonDocument::fromJson(line).object());
    EXPECT_EQ(sent[0], (QJsonObject{{u"id"_s, 1}, {u"probe"_s, true}}));
    // Probes and requests share one count: the two probes took ids 1 and 2, so the first request
    // is number 3.
    EXPECT_EQ(sent[2], (QJsonObject{{u"id"_s, 3},
                                    {u"instructions"_s, u"Be brief."_s},
                                    {u"prompt"_s, u"Title: \"Soup\"\n\nStir."_s},
                                    {u"schema"_s, QJsonObject{{u"type"_s, u"object"_s}}}}));
    // The key has to be sent with a JSON null. If it were left out, value() would return an
    // undefined value, for which isNull() is false.
    EXPECT_TRUE(sent[3].value(u"schema"_s).isNull());

    // An error answer fails that request only; the program goes on.
    const auto before = pid();
    const Waited failed = wait(model.respond({}, u"fail"_s));
    EXPECT_EQ(failed.error, u"no recipe here"_s);
    EXPECT_EQ(wait(model.respond({}, u"again"_s)).text, u"ok"_s);
    // The same process id before and after shows that the error did not restart the program.
    EXPECT_EQ(pid(), before);

    // Standard error is drained but kept only up to 64 KiB.
    EXPECT_EQ(wait(model.respond({}, u"noisy"_s)).text, u"noisy"_s);
    EXPECT_EQ(model.standardError().size(), 64 * 1024);
}

// Each script misbehaves in its own way, and the request must fail, on time, with a message. The
// first row answers the probe and is stopped by the request's 800 ms; the second never answers it
// and is stopped by the start limit of 1000 ms.
TEST_F(LocalModel, BreachesKillTheProgramWithinTheirLimit)
{
    struct Case {
        const char *name;
        QByteArray body;
        qint64 limitMs; // the limit that must stop it, plus room for a busy machine
    };
    // Where a script ends in another command it uses exec, so the process id it wrote is that of
    // the command itself; a child of the shell could outlive it.
    const QList<Case> cases = {
        {"hangs on requests",
         "echo $$ > \"$1\"\nwhile IFS= read -r line; do id=${line#*\\\"id\\\":}; id=${id%%[,\\}]*}\n"
         "case $line in *probe*) printf '{\"id\":%s,\"available\":true}\\n' \"$id\" ;; *) exec sleep 60 ;; esac\ndone\n",
         800 + 1500},
        {"hangs at once", "echo $$ > \"$1\"\nexec sleep 60\n", 1000 + 1500},
        {"garbage for ever", "echo $$ > \"$1\"\nwhile :; do echo garbage; done\n", 1500},
        {"100 MB without a line break", "echo $$ > \"$1\"\nexec head -c 100000000 /dev/zero\n", 1500},
        {"exits at once", "echo $$ > \"$1\"\nexit 0\n", 1500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the process id of the previous case could be read, and that process is
        // long gone.
        QFile::remove(pidFile());
        LocalProcessLanguageModel::Limits limits;
        limits.startMs = 1000;
        LocalProcessLanguageModel model({u"/bin/bash"_s, script(c.body), pidFile()}, limits);
        const Waited waited = wait(model.respond({}, u"x"_s, std::nullopt, 800));
        EXPECT_FALSE(waited.text);
        EXPECT_FALSE(waited.error.isEmpty());
        EXPECT_LT(waited.elapsedMs, c.limitMs);
        EXPECT_LT(waited.worstLatenessMs, 50) << "the main thread never waits for the program";
        const auto started = pid();
        // Without a process id there is nothing to look up below.
        ASSERT_TRUE(started);
        EXPECT_TRUE(waitUntil([&] { return isGone(*started); }, 3000)) << "the program is killed and reaped";
    }
}

TEST_F(LocalModel, AProgramThatFailsToStartIsUnavailableForAMinute)
{
    const QString counter = dir.file(u"starts"_s);
    // The script adds a line to the counter file at each start, so the file's content tells how
    // often it ran.
    LocalProcessLanguageModel model({u"/bin/bash"_s, script("echo x >> \"$1\"\nexit 3\n"), counter});
    EXPECT_FALSE(offMainThread([&] { return model.isAvailable(); }));
    EXPECT_FALSE(wait(model.respond({}, u"x"_s)).text);
    EXPECT_FALSE(offMainThread([&] { return model.isAvailable(); }));
    EXPECT_EQ(readFile(counter), "x\n") << "not started again within the minute";

    // A program that does not exist ends the same way as one that exits early: unavailable, with
    // no result and no hang.
    LocalProcessLanguageModel missing({dir.file(u"no-such-program"_s)});
    EXPECT_FALSE(offMainThread([&] { return missing.isAvailable(); }));
    EXPECT_FALSE(wait(missing.respond({}, u"x"_s)).text);
}

TEST_F(LocalModel, TheProgramHasNoNetwork)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString port = QString::number(server.serverPort());
    int connections = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        // One signal may stand for several waiting connections, so the loop takes them all.
        while (auto *socket = server.nextPendingConnection()) {
            ++connections;
            socket->deleteLater();
        }
    });

    // The same shell outside the model's sandbox does reach the port.
    QProcess plain;
    plain.start(u"/bin/bash"_s, {u"-c"_s, u"exec 3<>/dev/tcp/127.0.0.1/"_s + port});
    // This control run proves that the port is open and that bash can reach it; without it,
    // "refused" below could have another cause.
    ASSERT_TRUE(plain.waitForFinished(5000));
    EXPECT_EQ(plain.exitCode(), 0);
    ASSERT_TRUE(waitUntil([&] { return connections == 1; }, 5000));

    LocalProcessLanguageModel model({u"/bin/bash"_s, script(answering), pidFile(), logFile(), port});
    EXPECT_EQ(wait(model.respond({}, u"connect"_s)).text, u"refused"_s);
    // newConnection arrives through the event loop, so it runs a little longer to let a late
    // connection be counted.
    spin(100);
    EXPECT_EQ(connections, 1);
}

TEST(LanguageModels, TheCommandPreferenceAndTheFake)
{
    TempDir dir;
    Defaults defaults(u"test.model"_s, dir.path());
    EXPECT_TRUE(LanguageModel::commandFrom(defaults).isEmpty());
    defaults.set(QString::fromUtf16(LanguageModel::commandKey), QStringList{u"/opt/model"_s, u"--quiet"_s, u""_s});
    EXPECT_EQ(LanguageModel::commandFrom(defaults), (QStringList{u"/opt/model"_s, u"--quiet"_s}));
    // Given as one string, the command is split at spaces, and quotes hold "two words" together.
    // The semicolon directly after the quote sticks to that word and separates nothing.
    defaults.set(QString::fromUtf16(LanguageModel::commandKey), u"/opt/model \"two words\"; rm -rf x"_s);
    EXPECT_EQ(LanguageModel::commandFrom(defaults),
              (QStringList{u"/opt/model"_s, u"two words;"_s, u"rm"_s, u"-rf"_s, u"x"_s}))
        << "split into words, never given to a shell";

    // Fixes the default limits. The test of breaches above changes only startMs, so its endless
    // line runs into this lineBytes.
    const LocalProcessLanguageModel::Limits limits;
    EXPECT_EQ(limits.startMs, 5000);
    EXPECT_EQ(limits.lineBytes, 1024 * 1024);
    EXPECT_EQ(limits.errorBytes, 64 * 1024);
    EXPECT_EQ(limits.unavailableAfterFailureMs, 60 * 1000);

    auto fake = std::make_shared<FakeLanguageModel>(false);
    EXPECT_FALSE(fake->isAvailable());
    fake->setAvailable(true);
    EXPECT_TRUE(fake->isAvailable());
    EXPECT_EQ(fake->availabilityChecks(), 2);
    int asked = 0;
    // The script decides the fate of each request: the Reply holds a text, an error, a delay in
    // milliseconds and a flag that keeps the answer back until release().
    fake->setScript([&](const FakeLanguageModel::Request &request) {
        ++asked;
        if (request.prompt == u"fail"_s) return FakeLanguageModel::Reply{{}, u"nope"_s};
        if (request.prompt == u"later"_s) return FakeLanguageModel::Reply{u"late"_s, {}, 30};
        return FakeLanguageModel::Reply{request.prompt.toUpper(), {}, 0, request.prompt == u"hold"_s};
    });
    auto now = fake->respond({}, u"abc"_s);
    // Without a delay or hold the future is finished when respond returns, so no event loop is
    // needed.
    EXPECT_TRUE(now.isFinished());
    EXPECT_EQ(now.result(), u"ABC"_s);
    auto failed = fake->respond({}, u"fail"_s);
    EXPECT_THROW(failed.waitForFinished(), LanguageModelError);
    auto later = fake->respond({}, u"later"_s);
    auto held = fake->respond({}, u"hold"_s);
    EXPECT_FALSE(later.isFinished());
    // The delayed and the held request are both open here; the first ends after its 30 ms on the
    // event loop, the second only through release().
    EXPECT_EQ(fake->unfinished(), 2);
    ASSERT_TRUE(waitUntil([&] { return later.isFinished(); }, 5000));
    EXPECT_EQ(later.result(), u"late"_s);
    EXPECT_FALSE(held.isFinished());
    fake->release();
    EXPECT_EQ(held.result(), u"HOLD"_s);
    EXPECT_EQ(fake->requests().size(), 4);
    // The highest number open at once, which stays at 2 after both have finished.
    EXPECT_EQ(fake->mostUnfinished(), 2);
}

TEST(LanguageRecognition, OneClearCandidateOrNone)
{
    struct Case {
        QString text;
        std::optional<QString> language;
    };
    // A single short word or an empty text gives no language, since a wrong guess would be worse
    // to build on than none.
    const QList<Case> cases = {
        {u"Die Zwiebeln in Butter anbraten und mit Mehl bestäuben."_s, u"de"_s},
        {u"Mezclar bien los huevos con el azúcar."_s, u"es"_s},
        {u"Stir."_s, std::nullopt},
        {{}, std::nullopt},
        {u"Chop the onions finely and fry them in butter until they are golden brown."_s, u"en"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LanguageRecognizer::dominantLanguage(c.text), c.language) << c.text.toStdString();
    EXPECT_EQ(LanguageRecognizer::languageOf("[de--utf8]"), u"de"_s);
    EXPECT_EQ(LanguageRecognizer::languageOf("[pt-PT--utf8]"), u"pt-PT"_s);
    // Two candidates mean that the text was not clear, so neither is taken; labels without
    // brackets and a null pointer give nothing as well.
    EXPECT_FALSE(LanguageRecognizer::languageOf("[de--utf8][nl--utf8]"));
    EXPECT_FALSE(LanguageRecognizer::languageOf("SHORT"));
    EXPECT_FALSE(LanguageRecognizer::languageOf("UNKNOWN"));
    EXPECT_FALSE(LanguageRecognizer::languageOf(nullptr));
}

} // namespace

// Two wenk-sync-server processes on one PostgreSQL database: a commit on one
// wakes the long polls of the other; nothing of a note's text in a dump.
#include "CkBackends.h"
#include "PostgresCluster.h"

#include "Cloud/HttpCkService.h"

#include "support/TestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// One user and two server processes that share a database and a data folder. The same key works on
// both, and client(0) and client(1) choose the process to talk to.
class PostgresServers : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        cluster = PostgresCluster::start(&why);
        // The skip leaves SetUp at once and the test body does not run, but TearDown does, with
        // both server pointers still null.
        if (!cluster) GTEST_SKIP() << why.toStdString();
        const QStringList database{u"--database"_s, cluster->connection()};
        // The user is added with the same database options as the servers get, before either of
        // them starts.
        key = syncServerAddUser(dir.file(u"data"_s), u"alice"_s, database);
        for (int i = 0; i < 2; ++i)
            servers[i] = startSyncServer(QStringList{u"--data"_s, dir.file(u"data"_s), u"--listen"_s, u"127.0.0.1:0"_s} + database,
                                         &ports[i]);
    }
    void TearDown() override
    {
        for (auto &server : servers)
            if (server) {
                // The servers end here, while the database still runs: the cluster is stopped only
                // when the fixture is destroyed.
                server->terminate();
                server->waitForFinished(10000);
            }
    }
    std::shared_ptr<HttpCkService> client(int server)
    {
        return std::make_shared<HttpCkService>(QUrl(u"http://127.0.0.1:%1"_s.arg(ports[server])), key);
    }

    const ZoneId own{u"WenkZone"_s, currentUserOwner};
    TempDir dir;
    std::unique_ptr<PostgresCluster> cluster;
    std::unique_ptr<QProcess> servers[2];
    quint16 ports[2] = {0, 0};
    QByteArray key;
};

TEST_F(PostgresServers, ACommitOnOneProcessWakesWaitersOnTheOther)
{
    auto first = client(0), second = client(1);
    first->saveZones({own});
    // Taken after the zone was saved, so that only the note's save lies beyond this token.
    const QByteArray token = second->changes(RecordScope::Private, {}, 10).token;
    std::atomic<qint64> started{0};
    std::thread writer([&] {
        // Gives the main thread time to enter its wait, so that the save has a sleeping waiter to
        // wake.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        started = QDateTime::currentMSecsSinceEpoch();
        ServerRecord record{u"Note:1"_s, u"Note"_s, {}, {}, {}};
        record.encrypted.insert(u"title"_s, RecordValue::string(u"Plan"_s));
        // The writer thread uses a client of its own, on the first process, while the wait below
        // is on the second.
        HttpCkService(QUrl(u"http://127.0.0.1:%1"_s.arg(ports[0])), key)
            .modify(RecordScope::Private, {{own, record}}, {}, SavePolicy::IfServerRecordUnchanged);
    });
    EXPECT_TRUE(second->waitForChanges(RecordScope::Private, token, 10000));
    // Read before the join, so that the time the writer needs to finish does not count.
    const qint64 woke = QDateTime::currentMSecsSinceEpoch();
    writer.join();
    // The commit, its NOTIFY and the other process's wake-up, on a busy machine.
    EXPECT_LT(woke - started, 2000);
    std::printf("cross-process wake-up after the save began: %lld ms\n", static_cast<long long>(woke - started));
    const ChangesPage page = second->changes(RecordScope::Private, token, 10);
    ASSERT_EQ(page.changes.size(), 1);
    EXPECT_EQ(page.changes[0].name, u"Note:1"_s);
}

TEST_F(PostgresServers, NoMarkerWordInADump)
{
    auto alice = client(0);
    alice->saveZones({own});
    const QString marker = u"Tlalocmarker"_s;
    // The 12 letters of the marker and the 6 of " body " repeated 1000 times make 18,000 bytes,
    // sent as an asset; the title and the short body travel inside the record.
    const QByteArray longBody = QString(marker + u" body "_s).repeated(1000).toUtf8();
    const QString digest = alice->putAsset(longBody);
    ServerRecord record{u"Note:m"_s, u"Note"_s, {}, {}, {}};
    record.encrypted.insert(u"title"_s, RecordValue::string(marker + u" title"_s));
    record.encrypted.insert(u"body"_s, RecordValue::string(marker + u" inline body"_s));
    record.fields.insert(u"bodyAsset"_s, RecordValue::asset({digest, longBody.size()}));
    ASSERT_FALSE(alice->modify(RecordScope::Private, {{own, record}}, {}, SavePolicy::IfServerRecordUnchanged).saveProblems[0]);
    const QByteArray dump = cluster->dump();
    // An empty or failed dump would also lack the marker, so the record's name must be found
    // first.
    EXPECT_TRUE(dump.contains("Note:m")); // the dump holds the record
    EXPECT_FALSE(dump.contains(marker.toUtf8()));
    // Reading the title back shows that the marker did reach the server and can be recovered.
    EXPECT_EQ(alice->record(RecordScope::Private, own, u"Note:m"_s).encrypted.value(u"title"_s),
              RecordValue::string(marker + u" title"_s));
}

} // namespace

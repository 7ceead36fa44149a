// The server in this process: requests per key, and TLS that a client
// without the server's certificate refuses.
#include "Cloud/HttpCkService.h"
#include "Records/SqliteRecordStore.h"
#include "SyncServer.h"

#include "support/TestCertificate.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

std::shared_ptr<RecordRules> memoryRules()
{
    return std::make_shared<RecordRules>(SqliteRecordStore::inMemory());
}

// A server with default options over memory rules, and alice's client of it.
struct ServedAlice {
    std::shared_ptr<RecordRules> rules = memoryRules();
    QString key = rules->addUser(u"alice"_s);
    SyncServer server{rules, SyncServerOptions()};
    std::unique_ptr<HttpCkService> alice;
    ServedAlice()
    {
        EXPECT_TRUE(server.start(nullptr));
        alice = std::make_unique<HttpCkService>(QUrl(u"http://127.0.0.1:%1"_s.arg(server.serverPort())), key.toLatin1());
    }
};

TEST(SyncServerLimits, RequestsBeyondTheRateGetSevenWithARetryTime)
{
    auto rules = memoryRules();
    const QString key = rules->addUser(u"alice"_s);
    const QString other = rules->addUser(u"bob"_s);
    SyncServerOptions options;
    options.requestsPerSecond = 0.5;
    options.requestBurst = 3;
    SyncServer server(rules, options);
    ASSERT_TRUE(server.start(nullptr));
    HttpCkService alice(QUrl(u"http://127.0.0.1:%1"_s.arg(server.serverPort())), key.toLatin1());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(alice.userName(), u"alice"_s);
    try {
        alice.userName();
        ADD_FAILURE() << "a request over the rate was served";
    } catch (const RecordFailure &failure) {
        EXPECT_EQ(failure.code(), RecordCode::requestRateLimited);
        EXPECT_GE(failure.problem().retryAfterSeconds, 1);
    }
    // Another key has its own allowance.
    HttpCkService bob(QUrl(u"http://127.0.0.1:%1"_s.arg(server.serverPort())), other.toLatin1());
    EXPECT_EQ(bob.userName(), u"bob"_s);
}

TEST(SyncServerLimits, PlainHttpOnlyOnLoopbackAndNoCertificateErrorIgnored)
{
    auto rules = memoryRules();
    const QString key = rules->addUser(u"alice"_s);
    SyncServerOptions open;
    open.address = QHostAddress::Any;
    QString why;
    EXPECT_FALSE(SyncServer(rules, open).start(&why));
    EXPECT_FALSE(why.isEmpty());
    for (const char *address : {"http://192.0.2.1:8443", "ftp://127.0.0.1", "http://example.org"})
        EXPECT_THROW(HttpCkService(QUrl(QString::fromLatin1(address)), key.toLatin1()), RecordFailure) << address;

    const TestIdentity identity = TestIdentity::make("127.0.0.1", "IP:127.0.0.1");
    SyncServerOptions tls;
    tls.certificate = identity.certificate;
    tls.privateKey = identity.key;
    SyncServer server(rules, tls);
    ASSERT_TRUE(server.start(nullptr));
    const QUrl url(u"https://127.0.0.1:%1"_s.arg(server.serverPort()));
    // A client that does not trust the certificate gets nowhere.
    try {
        HttpCkService(url, key.toLatin1()).userName();
        ADD_FAILURE() << "an untrusted certificate was accepted";
    } catch (const RecordFailure &failure) {
        EXPECT_EQ(failure.code(), HttpCkService::certificateRefused);
    }
    EXPECT_EQ(HttpCkService(url, key.toLatin1(), {identity.certificate}).userName(), u"alice"_s);
}

// The HTTP client writes a request's head and a body of some size apart and
// holds the body until the head is acknowledged: a server that acknowledges
// late stalls every such request on a kept connection by a delayed
// acknowledgement (40 ms).
TEST(SyncServerLimits, RequestsWithABodyAreNotHeldUpByLateAcknowledgements)
{
    ServedAlice served;
    HttpCkService &alice = *served.alice;
    alice.userName();
    constexpr int requests = 60;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < requests; ++i) alice.putAsset(QByteArray(20 * 1024 + i, 'a'));
    // Half of what the delayed acknowledgements alone would cost.
    EXPECT_LT(timer.elapsed(), requests * 40 / 2);
}

// Answers far longer than one network read: the client takes each whole,
// however its bytes arrived, and no more.
TEST(SyncServerLimits, LongAnswersArriveWhole)
{
    ServedAlice served;
    HttpCkService &alice = *served.alice;
    const ZoneId own{u"WenkZone"_s, currentUserOwner};
    alice.saveZones({own});
    QByteArray picture(9 * 1024 * 1024 + 7, Qt::Uninitialized);
    for (qsizetype i = 0; i < picture.size(); ++i) picture[i] = char(i * 7 % 251);
    const QString digest = alice.putAsset(picture);
    QList<RecordSave> saves;
    for (int i = 0; i < 40; ++i) {
        ServerRecord record{u"Note:%1"_s.arg(i), u"Note"_s, {}, {}, {}};
        record.encrypted.insert(u"body"_s, RecordValue::string(QString(100 * 1024, QChar(u'a' + i % 26))));
        if (i == 0) record.fields.insert(u"fileAsset"_s, RecordValue::asset({digest, picture.size()}));
        saves.append({own, record});
    }
    const ModifyResult saved = alice.modify(RecordScope::Private, saves, {}, SavePolicy::IfServerRecordUnchanged);
    for (const auto &problem : saved.saveProblems) ASSERT_FALSE(problem) << problem->message.toStdString();

    EXPECT_EQ(alice.asset(digest), picture);
    const ChangesPage page = alice.changes(RecordScope::Private, {}, 100);
    ASSERT_EQ(page.changes.size(), saves.size());
    for (qsizetype i = 0; i < saves.size(); ++i) {
        ASSERT_TRUE(page.changes[i].record);
        EXPECT_EQ(page.changes[i].record->encrypted, saves[i].record.encrypted) << i;
    }
}

} // namespace

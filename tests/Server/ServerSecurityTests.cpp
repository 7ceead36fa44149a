// The sync server against hostile or careless clients, over its real
// socket: keys, other users' data, limits, malformed requests.
#include "CkBackends.h"

#include "Cloud/HttpCkService.h"
#include "Records/SqliteRecordStore.h"

#include "support/TestSupport.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// A server on plain loopback HTTP with two users.
class ServerSecurity : public ::testing::Test {
protected:
    // Both users exist before the server starts. Each then saves a zone of the same name; the
    // owner in `own` stands for whoever asks, so these are two separate zones.
    void SetUp() override
    {
        data = dir.file(u"data"_s);
        aliceKey = syncServerAddUser(data, u"alice"_s);
        bobKey = syncServerAddUser(data, u"bob"_s);
        process = startSyncServer({u"--data"_s, data, u"--listen"_s, u"127.0.0.1:0"_s}, &port);
        alice = std::make_shared<HttpCkService>(url(), aliceKey);
        bob = std::make_shared<HttpCkService>(url(), bobKey);
        alice->saveZones({own});
        bob->saveZones({own});
    }
    void TearDown() override
    {
        // A test may stop the server itself and reset the pointer; the framework's later call then
        // has nothing to do.
        if (!process) return;
        process->terminate();
        process->waitForFinished(10000);
    }

    // Valid only once startSyncServer has filled in the port.
    QUrl url() const { return QUrl(u"http://127.0.0.1:%1"_s.arg(port)); }

    // A raw exchange on a new connection: what comes back before the server
    // closes or the time runs out.
    QByteArray raw(const QByteArray &bytes, int waitMs = 3000)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        // An empty answer gives status 0 in statusOf(), which matches no expected status.
        if (!socket.waitForConnected(3000)) return {};
        socket.write(bytes);
        socket.waitForBytesWritten(3000);
        QByteArray answer;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < waitMs && socket.state() == QAbstractSocket::ConnectedState) {
            // Waiting in slices of 100 ms lets the loop notice the time limit and a closed
            // connection soon.
            if (socket.waitForReadyRead(100)) answer += socket.readAll();
            if (answer.contains("\r\n\r\n")) {
                const qsizetype at = answer.indexOf("Content-Length: ");
                // "Content-Length: " is 16 characters long, so the number starts at `at` + 16 and
                // runs to the line's end. With the header at 50 and the line end at 67, the length
                // is 67 - 50 - 16 = 1 digit. Without the header the body counts as empty.
                const qsizetype length = at < 0 ? 0 : answer.mid(at + 16, answer.indexOf("\r\n", at) - at - 16).toLongLong();
                // The answer is whole when it holds the head, the 4 bytes of the blank line and
                // the body. Stopping here saves waiting out the time on a connection that the
                // server keeps open.
                if (answer.size() >= answer.indexOf("\r\n\r\n") + 4 + length) break;
            }
        }
        return answer;
    }

    // Content-Length is always the true size of the body given, so a cut-off JSON text arrives as
    // a complete request and is judged by its content, not waited for.
    static QByteArray post(const QByteArray &path, const QByteArray &key, const QByteArray &body)
    {
        return "POST " + path + " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + key
               + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }

    // The status follows the 9 characters of "HTTP/1.1 ", so "HTTP/1.1 413 ..." gives 413.
    static int statusOf(const QByteArray &answer) { return answer.mid(9, 3).toInt(); }

    // The title and a body made from it both go into the encrypted values and nothing into the
    // plain fields; the test for the marker word builds on this.
    static ServerRecord note(const QString &name, const QString &title)
    {
        ServerRecord record{name, u"Note"_s, {}, {}, {}};
        record.encrypted.insert(u"title"_s, RecordValue::string(title));
        record.encrypted.insert(u"body"_s, RecordValue::string(title + u" body"_s));
        return record;
    }

    const ZoneId own{u"WenkZone"_s, currentUserOwner};
    TempDir dir;
    QString data;
    QByteArray aliceKey, bobKey;
    std::unique_ptr<QProcess> process;
    quint16 port = 0;
    std::shared_ptr<HttpCkService> alice, bob;
};

TEST_F(ServerSecurity, WrongRevokedOrExpiredKeysGetNine)
{
    const QByteArray expired = syncServerAddUser(data, u"erin"_s, {u"--expires"_s, u"1"_s});
    Q_UNUSED(expired);
    QProcess revoke;
    // The revocation runs as a process of its own on the same data folder, while the server is up.
    // The server has to heed it without a restart.
    revoke.start(QStringLiteral(WENK_SYNC_SERVER_PATH), {u"--data"_s, data, u"revoke"_s, u"bob"_s});
    ASSERT_TRUE(revoke.waitForFinished(20000));
    ASSERT_EQ(revoke.exitCode(), 0);
    // A key that was never issued, one that worked until the revocation, and none at all must end
    // in the same error.
    for (const QByteArray &key : {QByteArray("wrong"), bobKey, QByteArray()}) {
        HttpCkService service(url(), key);
        try {
            service.userName();
            ADD_FAILURE() << "a bad key was taken";
        } catch (const RecordFailure &failure) {
            EXPECT_EQ(failure.code(), RecordCode::notAuthenticated);
        }
    }
    // Revoking Bob's key leaves Alice's working.
    EXPECT_EQ(alice->userName(), u"alice"_s);
}

TEST_F(ServerSecurity, AKeyGetsNothingOfAnotherUsersData)
{
    const QByteArray secret = "alice's private picture";
    const QString digest = alice->putAsset(secret);
    ServerRecord record = note(u"Note:a"_s, u"Alice's plan"_s);
    // The picture hangs on a saved record, so Bob is refused something that really exists.
    record.fields.insert(u"fileAsset"_s, RecordValue::asset({digest, secret.size()}));
    ASSERT_FALSE(alice->modify(RecordScope::Private, {{own, record}}, {}, SavePolicy::IfServerRecordUnchanged).saveProblems[0]);
    // The same zone as Alice's `own`, but with her name as the owner, which is how another user
    // would have to address it.
    const ZoneId alicesZone{u"WenkZone"_s, u"alice"_s};

    // Knowing the digest is not enough to fetch an asset.
    EXPECT_THROW(bob->asset(digest), RecordFailure);
    EXPECT_THROW(bob->record(RecordScope::Shared, alicesZone, u"Note:a"_s), RecordFailure);
    EXPECT_THROW(bob->record(RecordScope::Private, alicesZone, u"Note:a"_s), RecordFailure);
    EXPECT_THROW(bob->share(RecordScope::Shared, alicesZone), RecordFailure);
    EXPECT_THROW(bob->createShare(alicesZone, u"x"_s), RecordFailure);
    const auto result = bob->modify(RecordScope::Shared, {{alicesZone, note(u"Note:a"_s, u"Bob's"_s)}},
                                    {{alicesZone, u"Note:a"_s}}, SavePolicy::AllKeys);
    // Refused saves and deletions are reported per item instead of thrown. The code is the one for
    // a zone that is not found, so the answer does not tell Bob that Alice's zone exists.
    EXPECT_EQ(result.saveProblems[0]->code, RecordCode::zoneNotFound);
    EXPECT_EQ(result.deleteProblems[0]->code, RecordCode::zoneNotFound);
    const ChangesPage page = bob->changes(RecordScope::Shared, {}, 100);
    EXPECT_TRUE(page.changes.isEmpty());
    // Nothing is shared with Bob, so the wait runs out after its 200 ms and returns false.
    EXPECT_FALSE(bob->waitForChanges(RecordScope::Shared, page.token, 200));
    // Alice's own token in Bob's hands shows Bob's data only.
    const QByteArray aliceToken = alice->changes(RecordScope::Private, {}, 100).token;
    for (const auto &change : bob->changes(RecordScope::Private, aliceToken, 100).changes)
        EXPECT_NE(change.name, u"Note:a"_s);
    // The picture is still whole after Bob's attempts to overwrite and delete the record that
    // refers to it.
    EXPECT_EQ(alice->asset(digest), secret);
}

TEST_F(ServerSecurity, OversizedAndMalformedRequestsAreRefusedWhileOthersGoOn)
{
    // The rows with a JSON body carry a valid key, so their 400 is about the content. The row with
    // 64 KB of headers has no key and still expects 431, not 401: the size is judged before the
    // key.
    struct Case {
        const char *what;
        QByteArray request;
        int status;
    } cases[] = {
        {"1 GB announced", "PUT /v1/assets HTTP/1.1\r\nAuthorization: Bearer " + aliceKey + "\r\nContent-Length: 1073741824\r\n\r\n", 413},
        {"64 KB of headers", "GET /v1/account HTTP/1.1\r\nX-Pad: " + QByteArray(64 * 1024, 'a') + "\r\n\r\n", 431},
        {"truncated JSON", post("/v1/records/modify", aliceKey, R"({"scope":"private","saves":[{"zone")"), 400},
        {"bad UTF-8", post("/v1/records/get", aliceKey, "{\"scope\":\"private\",\"zone\":{\"name\":\"\xff\xfe\",\"owner\":\"__defaultOwner__\"},\"name\":\"x\"}"), 400},
        {"an encoded surrogate in a saved value", post("/v1/records/modify", aliceKey, "{\"scope\":\"private\",\"saves\":[{\"zone\":{\"name\":\"WenkZone\",\"owner\":\"__defaultOwner__\"},\"record\":{\"name\":\"a\",\"type\":\"Note\",\"encrypted\":{\"body\":{\"string\":\"\xed\xa0\x80\"}}}}]}"), 400},
        {"an overlong form in a record name", post("/v1/records/modify", aliceKey, "{\"scope\":\"private\",\"saves\":[{\"zone\":{\"name\":\"WenkZone\",\"owner\":\"__defaultOwner__\"},\"record\":{\"name\":\"a\xc0\xaf\",\"type\":\"Note\"}}]}"), 400},
        {"wrong types", post("/v1/changes", aliceKey, R"({"scope":5,"token":[],"limit":"ten"})"), 400},
        {"deep nesting", post("/v1/records/modify", aliceKey, QByteArray(5000, '[') + QByteArray(5000, ']')), 400},
        {"NUL in a name", post("/v1/records/get", aliceKey, R"({"scope":"private","zone":{"name":"WenkZone","owner":"__defaultOwner__"},"name":"a\u0000b"})"), 400},
        {"a digest that is a path", "GET /v1/assets/../../server.key HTTP/1.1\r\nAuthorization: Bearer " + aliceKey + "\r\n\r\n", 404},
        {"unknown path", post("/v1/nothing", aliceKey, "{}"), 404},
        {"no key", "GET /v1/account HTTP/1.1\r\n\r\n", 401},
    };
    std::atomic<bool> stop = false;
    std::atomic<int> saved = 0;
    // Bob saves without pause on a thread and client of his own while the table runs. Each round
    // uses a new name, Note:0, Note:1 and so on, so no save meets an older version of its record.
    std::thread other([&] {
        HttpCkService service(url(), bobKey);
        for (int i = 0; !stop; ++i) {
            const auto result = service.modify(RecordScope::Private, {{own, note(u"Note:%1"_s.arg(i), u"T"_s)}}, {},
                                               SavePolicy::IfServerRecordUnchanged);
            if (!result.saveProblems[0]) ++saved;
        }
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a new connection, so one that the server closes after a refusal does not
        // disturb the next.
        const QByteArray answer = raw(c.request);
        // A failed check must not leave the test here: destroying the thread object before its
        // join would end the whole program.
        EXPECT_EQ(statusOf(answer), c.status) << answer.left(200).toStdString();
    }
    // The other user's saves go on meanwhile (on a loaded machine the first
    // may come only after the table).
    for (int i = 0; i < 200 && saved == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Must come before the join, as the thread's loop has no other end.
    stop = true;
    other.join();
    EXPECT_GT(saved.load(), 0);
    EXPECT_EQ(alice->userName(), u"alice"_s);
}

TEST_F(ServerSecurity, SlowSendersAreCutOff)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(socket.waitForConnected(3000));
    // The request line is complete, but the blank line that ends the head never comes.
    socket.write("GET /v1/account HTTP/1.1\r\n");
    socket.waitForBytesWritten(1000);
    // Half a request, then nothing: the server answers 408 and closes
    // within its request time (15 s), without holding a thread.
    EXPECT_EQ(alice->userName(), u"alice"_s);
    QElapsedTimer timer;
    timer.start();
    QByteArray answer;
    // 30 seconds is twice the server's limit, which leaves room for a slow machine; the loop ends
    // sooner when the server closes.
    while (timer.elapsed() < 30000 && socket.state() == QAbstractSocket::ConnectedState)
        if (socket.waitForReadyRead(200)) answer += socket.readAll();
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 408")) << answer.toStdString();
    // The answer alone is not enough: the connection must be closed as well.
    EXPECT_NE(socket.state(), QAbstractSocket::ConnectedState);
}

TEST_F(ServerSecurity, NoMarkerWordInTheStoredFiles)
{
    const QString marker = u"Quetzalmarker"_s;
    ServerRecord record = note(u"Note:m"_s, marker + u" title"_s);
    // The marker's 13 letters and the 11 of " long body " repeated 10,000 times make 240,000
    // bytes, stored as an asset beside the short title and body inside the record.
    const QByteArray longBody = QString(marker + u" long body "_s).repeated(10000).toUtf8();
    const QString digest = alice->putAsset(longBody);
    record.fields.insert(u"bodyAsset"_s, RecordValue::asset({digest, longBody.size()}));
    ASSERT_FALSE(alice->modify(RecordScope::Private, {{own, record}}, {}, SavePolicy::IfServerRecordUnchanged).saveProblems[0]);
    // The server is stopped first, so that nothing is still being written while the files are
    // read.
    TearDown();
    // With the pointer null, the framework's own TearDown returns at once.
    process.reset();
    QDirIterator files(data, QDir::Files | QDir::Hidden);
    int seen = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        ++seen;
        EXPECT_FALSE(readFile(path).contains(marker.toUtf8())) << path.toStdString();
    }
    // Without this count an empty folder would pass, since the loop would check nothing.
    EXPECT_GT(seen, 1);
}

} // namespace

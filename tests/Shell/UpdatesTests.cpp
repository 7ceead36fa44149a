/*
 * Runs the updater against two loopback web servers, one TLS and one plain, that answer from a
 * table of ready responses and count requests. A test signs a feed and puts it on the TLS server,
 * builds an updater holding the matching public key and certificate, and lets check() run one
 * check to its end while callbacks record the question, the installer command and the message. The
 * servers share the thread with the updater, so nothing is answered until an event loop runs, as
 * it does in finished.wait(). The install script is run apart, with a replacement apt-get.
 */
#include "Shell/Updates.h"

#include "support/TestCertificate.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>

#include <openssl/evp.h>

#include <sys/stat.h>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// A certificate for 127.0.0.1 with its key.
struct Identity {
    static const TestIdentity &loopback()
    {
        // Made once, on first use, and shared: the server presents the same certificate that
        // updater() trusts, and its IP name matches the address in base().
        static const TestIdentity made = TestIdentity::make("127.0.0.1", "IP:127.0.0.1");
        return made;
    }
};

// The test's own signing key.
struct SigningKey {
    EVP_PKEY *key = nullptr;
    SigningKey()
    {
        EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(context);
        EVP_PKEY_keygen(context, &key);
        EVP_PKEY_CTX_free(context);
    }
    ~SigningKey() { EVP_PKEY_free(key); }
    QByteArray publicKey() const
    {
        QByteArray raw(32, 0);
        size_t size = 32;
        EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char *>(raw.data()), &size);
        return raw.toBase64();
    }
    QByteArray sign(const QByteArray &message) const
    {
        // An Ed25519 signature is exactly 64 bytes. It is returned raw, and serveFeed() turns it
        // into base64.
        QByteArray signature(64, 0);
        size_t size = 64;
        EVP_MD_CTX *context = EVP_MD_CTX_new();
        // The digest stays null because Ed25519 does its own hashing, and OpenSSL signs with it
        // only in one call over the whole message, not piece by piece.
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &size,
                       reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()));
        EVP_MD_CTX_free(context);
        return signature;
    }
};

// A web server answering each path as told, over TLS or plain.
class Server {
public:
    QHash<QByteArray, QByteArray> answers; // path -> whole response
    // Counts each complete request, also those answered with 404, and is not reset between checks,
    // so a test that wants one check's share takes a difference.
    int requests = 0;

    explicit Server(bool tls)
    {
        if (tls) {
            auto *secure = new QSslServer;
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.setLocalCertificate(Identity::loopback().certificate);
            config.setPrivateKey(Identity::loopback().key);
            secure->setSslConfiguration(config);
            server.reset(secure);
        } else {
            server = std::make_unique<QTcpServer>();
        }
        // No port is given, so the system picks a free one and base() reads it back.
        server->listen(QHostAddress::LocalHost);
        QObject::connect(server.get(), &QTcpServer::pendingConnectionAvailable, [this] {
            while (QTcpSocket *socket = server->nextPendingConnection()) {
                // A request may arrive in pieces. Each connection gathers its own, and the
                // lambda's copy of the pointer keeps the buffer alive as long as the connection to
                // readyRead.
                auto request = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                    *request += socket->readAll();
                    if (!request->contains("\r\n\r\n")) return;
                    ++requests;
                    // Splitting "GET /feed.json HTTP/1.1" at spaces gives the path at index 1.
                    // value() returns an empty array if the request has no space.
                    const QByteArray path = request->split(' ').value(1);
                    request->clear();
                    socket->write(answers.value(path, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
                    // Closes only after the written bytes have gone out, so a large package is not
                    // cut short.
                    socket->disconnectFromHost();
                });
            }
        });
    }

    QString base(const char *scheme) const { return u"%1://127.0.0.1:%2"_s.arg(QLatin1StringView(scheme)).arg(server->serverPort()); }

    static QByteArray ok(const QByteArray &body)
    {
        return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }

private:
    std::unique_ptr<QTcpServer> server;
};

class UpdatesTest : public ::testing::Test {
protected:
    SigningKey signer;
    Server https{true};
    Server http{false};
    QByteArray package = QByteArray(300'000, 'p');

    // Puts a feed offering `fields` (over the good package's) on the server, signed by `signedBy`.
    void serveFeed(QJsonObject fields = {}, const QByteArray &signature = {})
    {
        QJsonObject feed{{u"version"_s, u"99.1"_s},
                         {u"url"_s, QString(https.base("https") + u"/package.deb"_s)},
                         {u"size"_s, double(package.size())},
                         {u"sha256"_s, QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex())},
                         {u"notes"_s, u"Faster."_s}};
        // Overrides go in before the feed is signed, so a feed with a wrong hash or size still has
        // a good signature and gets past that check to the one under test.
        for (auto it = fields.begin(); it != fields.end(); ++it) feed[it.key()] = it.value();
        // The signature covers these exact bytes, so the same array is both signed and served.
        const QByteArray bytes = QJsonDocument(feed).toJson(QJsonDocument::Compact);
        https.answers["/feed.json"] = Server::ok(bytes);
        // A given signature is served as it stands and must already be base64; an empty one means
        // the feed is signed here.
        https.answers["/feed.json.sig"] = Server::ok(signature.isEmpty() ? signer.sign(bytes).toBase64() : signature);
        https.answers["/package.deb"] = Server::ok(package);
    }

    // Zero for either time keeps the default in Config. An empty `running` stands for the build's
    // own version.
    std::unique_ptr<Updates> updater(bool trusted = true, const QString &running = {}, int firstScheduledMs = 0,
                                     int intervalMs = 0)
    {
        Updates::Config config;
        if (firstScheduledMs) config.firstScheduledCheckMs = firstScheduledMs;
        if (intervalMs) config.scheduledCheckIntervalMs = intervalMs;
        config.currentVersion = running;
        config.feed = u" "_s + https.base("https") + u"/feed.json"_s;
        config.publicKey = signer.publicKey();
        if (trusted) config.extraCertificates = {Identity::loopback().certificate};
        return std::make_unique<Updates>(config);
    }

    struct Run {
        QStringList asked;   // packages the question named
        QStringList installed;
        QString message;
        QString package;
    };

    // Runs one check and returns what the callbacks saw. They refer to this call's `run`, so each
    // call sets all three again before it starts the check.
    Run check(Updates &updates, bool agree)
    {
        Run run;
        updates.askToInstall = [&](const Updates::Offer &offer, const QString &path) {
            run.asked << offer.version;
            run.package = path;
            EXPECT_TRUE(run.installed.isEmpty()) << "ran before the user agreed";
            EXPECT_EQ(readFile(path), package);
            return agree;
        };
        updates.runInstaller = [&](const QString &program, const QStringList &arguments) {
            run.installed << program + u' ' + arguments.join(u' ');
            return true;
        };
        updates.inform = [&](const QString &message) { run.message = message; };
        QSignalSpy finished(&updates, &Updates::finished);
        updates.checkForUpdates();
        EXPECT_FALSE(updates.canCheck()) << "a second check may start while one runs";
        // Waits for a finish that comes after this call, so a check that ended inside
        // checkForUpdates() would time out here after 20 seconds.
        EXPECT_TRUE(finished.wait(20000));
        EXPECT_TRUE(updates.canCheck());
        return run;
    }
};

TEST(UpdateFeedAddress, OnlyAnExactHttpsPrefixMakesAnUpdater)
{
    const std::pair<QString, bool> cases[] = {
        {u""_s, false},
        {u"   "_s, false},
        {u"HTTPS://example.org/feed.json"_s, false},
        {u"http://example.org/feed.json"_s, false},
        {u"https://"_s, false},
        {u" https://example.org/feed.json"_s, true},
        {u"\thttps://example.org/feed.json \t"_s, true},
    };
    for (const auto &[address, made] : cases) {
        EXPECT_EQ(Updates::feedAddress(address).has_value(), made) << address.toStdString();
        Updates updates({address, {}});
        EXPECT_EQ(updates.hasUpdater(), made);
        EXPECT_EQ(updates.canCheck(), made);
    }
}

TEST_F(UpdatesTest, AGoodFeedReachesTheQuestionAndInstallsOnlyWithConsent)
{
    serveFeed();
    const auto updates = updater();
    const Run declined = check(*updates, false);
    EXPECT_EQ(declined.asked, QStringList{u"99.1"_s});
    EXPECT_TRUE(declined.installed.isEmpty());
    EXPECT_TRUE(declined.message.isEmpty());
    // Kept where only this user can read it.
    struct stat info {};
    // The folder is what is tested: with mode 0700 no other ordinary user can reach the package
    // inside.
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(declined.package).absolutePath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const Run agreed = check(*updates, true);
    const QString sha256 = QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex());
    // After `sh -c script` the next word becomes $0, so the package path is $1 and the hash is $2.
    EXPECT_EQ(agreed.installed, QStringList{u"pkexec /bin/sh -c "_s + Updates::installScript() + u" wenk-halvira-update "_s
                                            + agreed.package + u' ' + sha256});
}

// A build with a feed checks by itself, again and again: an offer asks as a
// check from the menu does, while "up to date" and failures stay quiet.
TEST_F(UpdatesTest, ScheduledChecksRunByThemselvesAndOnlyOffersSpeak)
{
    serveFeed({{u"version"_s, u"0.0.1"_s}});
    const auto updates = updater(true, u"2.0"_s, 50, 200);
    QStringList told, asked;
    updates->inform = [&](const QString &message) { told << message; };
    updates->askToInstall = [&](const Updates::Offer &offer, const QString &) {
        asked << offer.version;
        return false;
    };
    QSignalSpy finished(updates.get(), &Updates::finished);
    updates->startScheduledChecks();
    EXPECT_TRUE(updates->checksOnSchedule());
    ASSERT_TRUE(finished.wait(20000));
    // The outcome is kept in lastMessage() even though inform is not called for a scheduled check.
    EXPECT_EQ(updates->lastMessage(), Updates::upToDateMessage());
    EXPECT_TRUE(told.isEmpty());
    EXPECT_TRUE(updates->canCheck());

    // The next one, a newer version by then: it asks.
    serveFeed({{u"version"_s, u"2.1"_s}});
    // Waits for the question, not for finished: a check already under way may still end on the old
    // feed.
    ASSERT_TRUE(waitUntil([&] { return !asked.isEmpty(); }, 20000));
    EXPECT_EQ(asked.first(), u"2.1"_s);

    // A check from the menu still tells its outcome.
    ASSERT_TRUE(waitUntil([&] { return updates->canCheck(); }, 20000));
    // No event loop runs between the wait above and checkForUpdates(), so no scheduled check can
    // slip in first.
    serveFeed({{u"version"_s, u"0.0.1"_s}});
    const Run manual = check(*updates, false);
    EXPECT_EQ(manual.message, Updates::upToDateMessage());

    // Without an https feed nothing is scheduled.
    Updates none({u"http://example.org/feed.json"_s, {}});
    none.startScheduledChecks();
    EXPECT_FALSE(none.checksOnSchedule());
}

// However well signed, a feed offering the running version or an older one
// (an old feed played again) offers nothing and downloads nothing.
TEST_F(UpdatesTest, OnlyAStrictlyNewerVersionIsOffered)
{
    // Parts compare as numbers: 10.0 is newer than 2.0, though it sorts before it as text, and
    // 2.0.0 is no newer than 2.0.
    const struct {
        QString running, offered;
        bool offers;
    } cases[] = {
        {u"2.0"_s, u"2.0"_s, false},   {u"2.0"_s, u"2.0.0"_s, false}, {u"2.0"_s, u"1.9.9"_s, false},
        {u"2.0"_s, u"0.0.1"_s, false}, {u"2.0"_s, u"2.0.1"_s, true},  {u"2.0"_s, u"10.0"_s, true},
        {QString(), u"0.0.1"_s, false}, // the build's own version, set for the application too
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString(c.running + u" offered "_s + c.offered).toStdString());
        serveFeed({{u"version"_s, c.offered}});
        const int before = https.requests;
        const auto updates = updater(true, c.running);
        const Run run = check(*updates, false);
        EXPECT_EQ(run.asked.size(), c.offers ? 1 : 0);
        if (!c.offers) {
            EXPECT_EQ(run.message, Updates::upToDateMessage());
            EXPECT_EQ(https.requests - before, 2) << "only the feed and its signature";
        }
    }
}

// What root runs: a copy of the package in a new folder of its own, whose
// hash must match before apt-get sees it; a package changed after the
// check is not installed. apt-get is a stand-in here that notes what it got.
TEST(UpdateInstallScript, InstallsACheckedCopyOnly)
{
    TempDir dir;
    const QByteArray package(4096, 'p');
    writeFile(dir.file(u"update.deb"_s), package);
    // Takes the package path from $3, so the script must pass it as apt-get's third argument. The
    // note gets the folder's mode and owner on one line, then the package's bytes.
    writeFile(dir.file(u"bin/apt-get"_s),
              "#!/bin/sh\nfolder=$(dirname \"$3\")\nstat -c '%a %u' \"$folder\" > \"$NOTE\"\n"
              "cat \"$3\" >> \"$NOTE\"\n");
    QFile::setPermissions(dir.file(u"bin/apt-get"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const auto run = [&](const QByteArray &sha256) {
        QProcess shell;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The replacement comes first in PATH. The rest stays, since tools such as stat and cat
        // are still needed.
        environment.insert(u"PATH"_s, dir.file(u"bin"_s) + u':' + environment.value(u"PATH"_s));
        environment.insert(u"NOTE"_s, dir.file(u"note"_s));
        shell.setProcessEnvironment(environment);
        shell.start(u"/bin/sh"_s, {u"-c"_s, Updates::installScript(), u"wenk-halvira-update"_s,
                                  dir.file(u"update.deb"_s), QString::fromLatin1(sha256)});
        EXPECT_TRUE(shell.waitForFinished(20000));
        return shell.exitCode();
    };
    const QByteArray good = QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex();
    // The wrong hash goes first: a note file after it could only come from apt-get having run.
    EXPECT_NE(run(QByteArray(64, '0')), 0);
    EXPECT_FALSE(QFileInfo::exists(dir.file(u"note"_s))) << "installed what did not match";
    EXPECT_EQ(run(good), 0);
    const QByteArray noted = readFile(dir.file(u"note"_s));
    // The folder apt-get read from was private to the user running the script.
    EXPECT_TRUE(noted.startsWith(QByteArray("700 " + QByteArray::number(::geteuid()) + "\n"))) << noted.constData();
    EXPECT_EQ(noted.mid(noted.indexOf('\n') + 1), package);
}

TEST_F(UpdatesTest, EachFailedCheckStopsWithItsReason)
{
    struct Case {
        const char *name;
        std::function<void()> serve;
        QString reason;
    };
    // Each case breaks one thing and leaves the rest good, so the reason in the message shows
    // which check stopped it.
    const Case cases[] = {
        {"bad signature", [&] { serveFeed({}, signer.sign("another feed").toBase64()); }, u"signature"_s},
        {"wrong sha256", [&] { serveFeed({{u"sha256"_s, QString(64, u'0')}}); }, u"checksum"_s},
        {"oversize package", [&] { serveFeed({{u"size"_s, 1000.0}}); }, u"larger than the update says"_s},
        {"http package", [&] { serveFeed({{u"url"_s, QString(http.base("http") + u"/package.deb"_s)}}); }, u"HTTPS"_s},
        {"redirect to http",
         [&] {
             // The feed itself passes. Only the package's address redirects, to a plain server
             // that holds the right package, so size and hash could not stop it.
             serveFeed();
             https.answers["/package.deb"] = "HTTP/1.1 302 Found\r\nLocation: " + http.base("http").toUtf8()
                                             + "/package.deb\r\nContent-Length: 0\r\n\r\n";
             http.answers["/package.deb"] = Server::ok(package);
         },
         u"isn’t HTTPS"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.serve();
        const auto updates = updater();
        const Run run = check(*updates, true);
        EXPECT_TRUE(run.asked.isEmpty());
        EXPECT_TRUE(run.installed.isEmpty());
        EXPECT_TRUE(run.message.contains(c.reason)) << run.message.toStdString();
    }
    // Counted over all the cases together, the redirect included, which shows it was not followed.
    EXPECT_EQ(http.requests, 0) << "something was fetched over plain http";
}

TEST_F(UpdatesTest, AnUntrustedCertificateIsNeverIgnored)
{
    serveFeed();
    const auto updates = updater(false);
    const Run run = check(*updates, true);
    EXPECT_TRUE(run.asked.isEmpty());
    EXPECT_TRUE(run.message.startsWith(u"Couldn’t check for updates"_s)) << run.message.toStdString();
}

} // namespace

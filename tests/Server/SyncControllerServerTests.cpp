// The sync controller end to end over wenk-sync-server processes on
// 127.0.0.1: each device a controller in this process with its own
// defaults, keyring and data folder on a stepped clock: the server's
// certificate, trusted only once confirmed by its fingerprint, and a
// changed one stops sync. (Devices as processes of their own, for the
// other cases: ControllerProcessTests.cpp and SharingProcessTests.cpp.)
#include "CkBackends.h"

#include "Cloud/HttpCkService.h"
#include "Cloud/SyncController.h"
#include "Database/LocalStore.h"
#include "Platform/Defaults.h"

#include "Database/LocalStoreFixture.h"
#include "Lock/LockFakes.h"
#include "support/ManualClock.h"
#include "support/TestCertificate.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QUuid>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// A wenk-sync-server process on 127.0.0.1 that can be stopped and started
// again on its port, over TLS when given an identity.
class ServerProcess {
public:
    // Only stores the path. The process runs from start() until stop(), and the destructor stops
    // it too, so a test that ends early on an ASSERT leaves no server behind.
    explicit ServerProcess(QString data) : m_data(std::move(data)) {}
    ~ServerProcess() { stop(); }

    // Starts it; the fingerprint line it printed, when it has a certificate.
    QString start(const TestIdentity *identity = nullptr)
    {
        // The first start passes port 0, which lets the system pick a free port. Later starts pass
        // the port read from the earlier output, so a restarted server keeps its address.
        QStringList arguments{u"--data"_s, m_data, u"--listen"_s, u"127.0.0.1:%1"_s.arg(m_port)};
        if (identity) {
            // Certificate and key go beside the data folder, not into it. Each start with an
            // identity overwrites the previous pair, so a restart can present another certificate
            // over the same data.
            writeFile(m_data + u"/../cert.pem"_s, identity->certificate.toPem());
            writeFile(m_data + u"/../key.pem"_s, identity->key.toPem());
            arguments += {u"--cert"_s, m_data + u"/../cert.pem"_s, u"--key"_s, m_data + u"/../key.pem"_s};
        }
        m_tls = identity != nullptr;
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->start(QStringLiteral(WENK_SYNC_SERVER_PATH), arguments);
        static const QRegularExpression listening(u"listening on [^\\s]+:(\\d+)"_s);
        static const QRegularExpression fingerprint(u"certificate SHA-256 ([0-9A-F:]+)"_s);
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        // Gives up after 20 seconds, or at once when the process has ended. The output is
        // collected over all reads and matched as a whole, since the lines may arrive in pieces.
        while (timer.elapsed() < 20000 && m_process->state() != QProcess::NotRunning) {
            m_process->waitForReadyRead(200);
            out += m_process->readAllStandardOutput();
            const auto port = listening.match(QString::fromLatin1(out));
            // The fingerprint is looked for only once the port is known, so m_port is set whenever
            // start() returns.
            if (!port.hasMatch()) continue;
            m_port = quint16(port.captured(1).toUInt());
            if (!identity) return {};
            if (const auto printed = fingerprint.match(QString::fromLatin1(out)); printed.hasMatch())
                return printed.captured(1);
        }
        throw std::runtime_error("wenk-sync-server did not start: " + out.toStdString());
    }
    void stop()
    {
        // Makes a second stop harmless: the destructor finds no process after an explicit stop().
        if (!m_process) return;
        m_process->terminate();
        // A server that ignores the polite request for ten seconds is killed. m_port is left as it
        // is, which the next start() relies on.
        if (!m_process->waitForFinished(10000)) m_process->kill();
        m_process->waitForFinished(5000);
        m_process.reset();
    }
    // Usable only after start(): until then the port is 0 and the scheme is http.
    QString url() const { return (m_tls ? u"https://127.0.0.1:%1"_s : u"http://127.0.0.1:%1"_s).arg(m_port); }
    const QString &data() const { return m_data; }

private:
    QString m_data;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    bool m_tls = false;
};

// One device: a controller with its own defaults, keyring and data folder.
struct Device {
    Device(const QString &folder, const QString &name) : defaults(u"test.sync."_s + name, folder + u"/config"_s)
    {
        SyncController::Setup setup;
        setup.defaults = &defaults;
        const QString file = folder + u"/data/Synced.sqlite"_s;
        // The path is captured by value because the closure may be called after the constructor
        // has returned.
        setup.openStore = [file] { return LocalStore::open(file); };
        setup.clock = &clock;
        setup.secrets = &secrets;
        setup.makeService = [](const QUrl &server, const QByteArray &key, const QByteArray &pem) {
            // Empty PEM bytes give an empty list, so a device that has confirmed nothing relies on
            // the system's own trusted certificates.
            return std::make_shared<HttpCkService>(server, key, QSslCertificate::fromData(pem, QSsl::Pem));
        };
        setup.transportOptions.automaticallySync = false;
        setup.transportOptions.assetFolder = folder + u"/assets"_s;
        setup.deviceName = name;
        controller = std::make_unique<SyncController>(std::move(setup));
    }
    // The controller goes first, while the clock, defaults and keyring it was given pointers to
    // still exist.
    ~Device() { controller.reset(); }

    // What the Sync tab does with a typed address and key.
    void signIn(const QString &url, const QByteArray &key)
    {
        bool saved = false;
        controller->setAccount(url, key, [&](std::optional<QString> error) {
            EXPECT_FALSE(error);
            saved = true;
        });
        // The answer may come later through the event loop, so a plain check after the call would
        // be too early.
        EXPECT_TRUE(waitUntil([&] { return saved; }, 5000));
    }
    // Lets queued work and a running pass finish.
    void settle()
    {
        // Work that is only queued doesn't show as a running pass yet, so it gets a moment to
        // start. The second spin delivers what the pass leaves behind.
        spin(50);
        waitUntil([&] { return !controller->isPassRunning() && !controller->isStarting(); }, 20000);
        spin(50);
    }

    // Each device's own delayed passes.
    ManualClock clock;
    Defaults defaults;
    FakeSecretStore secrets;
    std::unique_ptr<SyncController> controller;
};

// Gives each test an unstarted server and a way to make devices. The folder is declared before the
// server, so the process has stopped by the time the folder is removed.
class SyncControllerServer : public ::testing::Test {
protected:
    TempDir dir;
    ServerProcess server{dir.file(u"server/data"_s)};

    // The folder has to exist before start(), which writes the certificate by a path leading
    // through it.
    void SetUp() override { QDir().mkpath(dir.file(u"server/data"_s)); }

    std::unique_ptr<Device> device(const QString &name)
    {
        // The folder follows from the name, so two devices of one test need different names to
        // stay apart.
        return std::make_unique<Device>(dir.file(u"devices/"_s + name), name);
    }
    QByteArray addUser(const QString &name, const QStringList &options = {})
    {
        // Works on the server's data folder and returns the key that signIn() takes.
        return syncServerAddUser(server.data(), name, options);
    }
    static void createNote(Device &device, const QString &relPath, const QString &text)
    {
        // The store takes the text first and the path second, the reverse of this helper.
        device.controller->store()->createNote(text, relPath, QUuid::createUuid(), QDateTime::currentDateTime());
    }
};

TEST_F(SyncControllerServer, ACertificateIsTrustedOnlyOnceConfirmedAndAChangedOneStopsSync)
{
    // The certificate names the address the device connects to, so a mismatched name can't be the
    // reason it is refused.
    const TestIdentity first = TestIdentity::make("127.0.0.1", "IP:127.0.0.1");
    const QString printed = server.start(&first);
    EXPECT_EQ(printed, HttpCkService::fingerprint(first.certificate)) << "what the user compares";
    const QByteArray key = addUser(u"alice"_s);

    // Not trusted by this computer: sync stays off until it is confirmed.
    auto laptop = device(u"laptop"_s);
    laptop->signIn(server.url(), key);
    laptop->controller->setEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return !laptop->controller->refusedCertificate().isEmpty(); }, 20000));
    laptop->settle();
    // The user's switch stays on although sync doesn't run, which is why confirming the
    // certificate is enough to resume.
    EXPECT_FALSE(laptop->controller->isRunning());
    EXPECT_TRUE(laptop->controller->isEnabled());
    EXPECT_EQ(laptop->controller->notice(),
              u"This computer doesn’t trust the sync server’s certificate. Sync stays off until you confirm its "
              u"fingerprint in Sync settings."_s);
    EXPECT_EQ(laptop->controller->refusedCertificate(), first.certificate.toPem());
    EXPECT_EQ(laptop->controller->scheduledAt(), std::nullopt) << "no retry of a refused certificate";

    // Nothing else is called to resume: confirming the certificate has to start sync by itself.
    laptop->controller->setPinnedCertificate(laptop->controller->refusedCertificate());
    ASSERT_TRUE(waitUntil([&] { return laptop->controller->lastSynced().has_value(); }, 20000))
        << laptop->controller->notice().toStdString();
    laptop->settle();
    EXPECT_TRUE(laptop->controller->notice().isEmpty());
    EXPECT_TRUE(laptop->controller->refusedCertificate().isEmpty());

    // Another certificate at the same address stops sync and says so.
    const TestIdentity second = TestIdentity::make("127.0.0.1", "IP:127.0.0.1");
    // The port, data and user stay the same over the restart, so the certificate is the only
    // difference the device meets.
    server.stop();
    server.start(&second);
    // Gives the device something to send, so that the pending count at the end can show it was
    // held back.
    createNote(*laptop, u"Plan.md"_s, u"# Plan\n"_s);
    laptop->controller->syncSoon(u"manual"_s);
    // The refused certificate was empty after the first confirmation, so a value here can only
    // come from the new refusal.
    ASSERT_TRUE(waitUntil([&] { return !laptop->controller->refusedCertificate().isEmpty(); }, 20000));
    laptop->settle();
    EXPECT_FALSE(laptop->controller->isRunning());
    EXPECT_EQ(laptop->controller->notice(),
              u"The sync server’s certificate has changed, so sync stopped. Confirm the new fingerprint in Sync "
              u"settings only if you changed it yourself."_s);
    // The refused and the confirmed certificate are kept apart: the new one is offered without
    // replacing the old.
    EXPECT_EQ(laptop->controller->refusedCertificate(), second.certificate.toPem());
    EXPECT_EQ(laptop->controller->pinnedCertificate(), first.certificate.toPem()) << "the old one stays confirmed";
    EXPECT_EQ(laptop->controller->pendingCount(), 1) << "nothing went to the other server";
}

TEST_F(SyncControllerServer, APinnedCertificateIsTheOnlyOneTrusted)
{
    // Both carry the same name and address, so accepting a certificate by its name would let the
    // second case through.
    const TestIdentity shown = TestIdentity::make("127.0.0.1", "IP:127.0.0.1");
    const TestIdentity other = TestIdentity::make("127.0.0.1", "IP:127.0.0.1");
    server.start(&shown);
    addUser(u"alice"_s);
    const QUrl url(server.url());
    struct Case {
        QList<QSslCertificate> pinned;
        bool reaches;
    } cases[] = {
        {{shown.certificate}, true},
        {{other.certificate}, false},
        {{}, false}, // the system doesn't know it
    };
    for (const Case &c : cases) {
        // The key is wrong in all cases, so each call fails and the code tells how far it got:
        // notAuthenticated means the certificate was accepted, certificateRefused that it was not.
        HttpCkService service(url, "wrong-key", c.pinned);
        try {
            service.userName();
            ADD_FAILURE() << "a wrong key was taken";
        } catch (const RecordFailure &failure) {
            // Reaching the server, the key is what it refuses.
            EXPECT_EQ(failure.code(), c.reaches ? int(RecordCode::notAuthenticated)
                                                : HttpCkService::certificateRefused)
                << failure.description().toStdString();
        }
        if (!c.reaches) {
            // Asked by address and not through the service object, and it must be what the server
            // presented, not what was pinned.
            EXPECT_EQ(HttpCkService::refusedCertificate(url), shown.certificate);
        }
    }
}

} // namespace

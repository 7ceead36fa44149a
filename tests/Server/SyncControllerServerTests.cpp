// The sync controller end to end over wenk-sync-server processes on
// 127.0.0.1: each device a controller in this process with its own
// defaults, keyring and data folder on a stepped clock: the server's
// certificate, trusted only once confirmed by its fingerprint, and a
// changed one stops sync. (Devices as processes of their own, for the
// other cases: ControllerProcessTests.cpp.)
#include "CkBackends.h"

#include "Cloud/HttpCkService.h"
#include "Cloud/SyncController.h"
#include "Database/LocalStore.h"
#include "Platform/Defaults.h"
#include "Sync/SyncLog.h"

#include "Database/LocalStoreFixture.h"
#include "Lock/LockFakes.h"
#include "support/ManualClock.h"
#include "support/TestCertificate.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QMutex>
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
    explicit ServerProcess(QString data) : m_data(std::move(data)) {}
    ~ServerProcess() { stop(); }

    // Starts it; the fingerprint line it printed, when it has a certificate.
    QString start(const TestIdentity *identity = nullptr)
    {
        QStringList arguments{u"--data"_s, m_data, u"--listen"_s, u"127.0.0.1:%1"_s.arg(m_port)};
        if (identity) {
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
        while (timer.elapsed() < 20000 && m_process->state() != QProcess::NotRunning) {
            m_process->waitForReadyRead(200);
            out += m_process->readAllStandardOutput();
            const auto port = listening.match(QString::fromLatin1(out));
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
        if (!m_process) return;
        m_process->terminate();
        if (!m_process->waitForFinished(10000)) m_process->kill();
        m_process->waitForFinished(5000);
        m_process.reset();
    }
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
        setup.openStore = [file] { return LocalStore::open(file); };
        setup.clock = &clock;
        setup.secrets = &secrets;
        setup.makeService = [](const QUrl &server, const QByteArray &key, const QByteArray &pem) {
            return std::make_shared<HttpCkService>(server, key, QSslCertificate::fromData(pem, QSsl::Pem));
        };
        setup.transportOptions.automaticallySync = false;
        setup.transportOptions.assetFolder = folder + u"/assets"_s;
        setup.deviceName = name;
        controller = std::make_unique<SyncController>(std::move(setup));
    }
    ~Device() { controller.reset(); }

    // What the Sync tab does with a typed address and key.
    void signIn(const QString &url, const QByteArray &key)
    {
        bool saved = false;
        controller->setAccount(url, key, [&](std::optional<QString> error) {
            EXPECT_FALSE(error);
            saved = true;
        });
        EXPECT_TRUE(waitUntil([&] { return saved; }, 5000));
    }
    // Lets queued work and a running pass finish.
    void settle()
    {
        spin(50);
        waitUntil([&] { return !controller->isPassRunning() && !controller->isStarting(); }, 20000);
        spin(50);
    }
    qint64 scheduledIn() const
    {
        const auto at = controller->scheduledAt();
        return at ? *at - clock.now() : -1;
    }
    QStringList titles()
    {
        QStringList titles;
        for (const StoredNote &note : controller->store()->allNotes())
            if (!note.isTrashed) titles.append(note.relPath);
        titles.sort();
        return titles;
    }

    // Each device's own delayed passes.
    ManualClock clock;
    Defaults defaults;
    FakeSecretStore secrets;
    std::unique_ptr<SyncController> controller;
};

class SyncControllerServer : public ::testing::Test {
protected:
    TempDir dir;
    ServerProcess server{dir.file(u"server/data"_s)};

    void SetUp() override
    {
        QDir().mkpath(dir.file(u"server/data"_s));
        setSyncLogSink([this](const QString &line) {
            QMutexLocker guard(&m_logLock);
            m_log.append(line);
        });
    }
    void TearDown() override { setSyncLogSink({}); }

    std::unique_ptr<Device> device(const QString &name)
    {
        return std::make_unique<Device>(dir.file(u"devices/"_s + name), name);
    }
    QByteArray addUser(const QString &name, const QStringList &options = {})
    {
        return syncServerAddUser(server.data(), name, options);
    }
    QStringList passLines()
    {
        QMutexLocker guard(&m_logLock);
        QStringList lines;
        for (const QString &line : m_log)
            if (line.startsWith(u"sync ("_s)) lines.append(line);
        return lines;
    }
    void clearLog()
    {
        QMutexLocker guard(&m_logLock);
        m_log.clear();
    }
    static void createNote(Device &device, const QString &relPath, const QString &text)
    {
        device.controller->store()->createNote(text, relPath, QUuid::createUuid(), QDateTime::currentDateTime());
    }
    // Sync on and the first passes over: "Synced just now".
    static void turnOn(Device &device)
    {
        device.controller->setEnabled(true);
        ASSERT_TRUE(waitUntil([&] { return device.controller->lastSynced().has_value(); }, 20000))
            << device.controller->notice().toStdString();
        device.settle();
    }

private:
    QMutex m_logLock;
    QStringList m_log;
};

TEST_F(SyncControllerServer, ACertificateIsTrustedOnlyOnceConfirmedAndAChangedOneStopsSync)
{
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
    EXPECT_FALSE(laptop->controller->isRunning());
    EXPECT_TRUE(laptop->controller->isEnabled());
    EXPECT_EQ(laptop->controller->notice(),
              u"This computer doesn’t trust the sync server’s certificate. Sync stays off until you confirm its "
              u"fingerprint in Sync settings."_s);
    EXPECT_EQ(laptop->controller->refusedCertificate(), first.certificate.toPem());
    EXPECT_EQ(laptop->controller->scheduledAt(), std::nullopt) << "no retry of a refused certificate";

    laptop->controller->setPinnedCertificate(laptop->controller->refusedCertificate());
    ASSERT_TRUE(waitUntil([&] { return laptop->controller->lastSynced().has_value(); }, 20000))
        << laptop->controller->notice().toStdString();
    laptop->settle();
    EXPECT_TRUE(laptop->controller->notice().isEmpty());
    EXPECT_TRUE(laptop->controller->refusedCertificate().isEmpty());

    // Another certificate at the same address stops sync and says so.
    const TestIdentity second = TestIdentity::make("127.0.0.1", "IP:127.0.0.1");
    server.stop();
    server.start(&second);
    createNote(*laptop, u"Plan.md"_s, u"# Plan\n"_s);
    laptop->controller->syncSoon(u"manual"_s);
    ASSERT_TRUE(waitUntil([&] { return !laptop->controller->refusedCertificate().isEmpty(); }, 20000));
    laptop->settle();
    EXPECT_FALSE(laptop->controller->isRunning());
    EXPECT_EQ(laptop->controller->notice(),
              u"The sync server’s certificate has changed, so sync stopped. Confirm the new fingerprint in Sync "
              u"settings only if you changed it yourself."_s);
    EXPECT_EQ(laptop->controller->refusedCertificate(), second.certificate.toPem());
    EXPECT_EQ(laptop->controller->pinnedCertificate(), first.certificate.toPem()) << "the old one stays confirmed";
    EXPECT_EQ(laptop->controller->pendingCount(), 1) << "nothing went to the other server";
}

TEST_F(SyncControllerServer, APinnedCertificateIsTheOnlyOneTrusted)
{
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
            EXPECT_EQ(HttpCkService::refusedCertificate(url), shown.certificate);
        }
    }
}

} // namespace

// Sharing a folder end to end, three users on one server; their devices run
// in this process, each with its own database, synced folder and
// connection. The owner shares "Trip" and invites the writer by
// e-mail and the reader by name; both hold the owner's files byte for byte.
// The writer's edit reaches the owner; edits on lines apart merge, of one
// line on two devices give one conflict copy everywhere; the reader's becomes a copy of their
// own, the file back to the owner's text. The owner makes the writer a
// reader and removes the reader, whose folder goes while the others keep
// it and whose address opens nothing any more; stopping the share detaches
// the writer's notes, an unsent edit kept as their own.
class SharedFolderServer : public SyncControllerServer {
protected:
    struct Member {
        std::unique_ptr<Device> device;
        QString folder;
        SyncController &sync() const { return *device->controller; }
        QByteArray file(const QString &relPath) const
        {
            const QString path = folder + u'/' + relPath;
            return QFileInfo::exists(path) ? readFile(path) : QByteArray("<none>");
        }
    };

    Member member(const QString &name, const QStringList &options = {})
    {
        Member m{device(name), dir.file(u"folders/"_s + name)};
        QDir().mkpath(m.folder);
        m.device->controller->setSyncFolder(m.folder);
        m.device->signIn(server.url(), addUser(name, options));
        turnOn(*m.device);
        return m;
    }
    // A pass on each, in order.
    static void round(std::initializer_list<const Member *> members)
    {
        for (const Member *m : members) {
            m->sync().syncSoon(u"test"_s);
            m->device->settle();
        }
    }
    static QString invite(const Member &owner, const QString &user, bool readWrite)
    {
        std::optional<QString> address;
        bool done = false;
        owner.sync().invite(*owner.sync().sharedFolder(u"Trip"_s), user, readWrite,
                            [&](const std::optional<QString> &given, const auto &) {
                                address = given;
                                done = true;
                            });
        EXPECT_TRUE(waitUntil([&] { return done; }, 20000));
        return address.value_or(QString());
    }
    static std::optional<SyncController::SharingFailure> run(
        const std::function<void(SyncController::SharingDone)> &operation)
    {
        std::optional<SyncController::SharingFailure> failure;
        bool done = false;
        operation([&](const std::optional<SyncController::SharingFailure> &answer) {
            failure = answer;
            done = true;
        });
        EXPECT_TRUE(waitUntil([&] { return done; }, 20000));
        return failure;
    }
    // Waits until the file holds the bytes (the mirror writes after a pass).
    static bool holds(const Member &m, const QString &relPath, const QByteArray &bytes)
    {
        return waitUntil([&] { return m.file(relPath) == bytes; }, 20000);
    }
};

TEST_F(SharedFolderServer, OwnerWriterAndReaderShareInviteEditRemoveAndStop)
{
    server.start();
    Member owner = member(u"owner"_s);
    Member writer = member(u"writer"_s, {u"--email"_s, u"writer@example.org"_s});
    Member reader = member(u"reader"_s);

    const QStringList days{u"Day 1.md"_s, u"Day 2.md"_s, u"Day 3.md"_s};
    QDir().mkpath(owner.folder + u"/Trip"_s);
    for (const QString &day : days)
        writeFile(owner.folder + u"/Trip/"_s + day, "# " + day.chopped(3).toUtf8() + "\n\nline one\nline two\n");
    ASSERT_TRUE(waitUntil([&] { return owner.device->titles().size() == 3; }, 20000)) << owner.device->titles().join(u", "_s).toStdString();

    bool shared = false;
    owner.sync().prepareShare(u"Trip"_s, [&](const SyncController::ShareOutcome &outcome) {
        EXPECT_TRUE(outcome.share) << (outcome.failure ? outcome.failure->description.toStdString() : "");
        shared = true;
    });
    ASSERT_TRUE(waitUntil([&] { return shared; }, 20000));
    owner.device->settle();
    const QString writersAddress = invite(owner, u"Writer@Example.org"_s, true);
    const QString readersAddress = invite(owner, u"reader"_s, false);
    ASSERT_TRUE(writersAddress.startsWith(u"wenk-share:"_s) && readersAddress.startsWith(u"wenk-share:"_s));
    EXPECT_EQ(invite(owner, u"nobody@example.org"_s, true), QString());

    for (auto [m, address] : {std::pair{&writer, writersAddress}, std::pair{&reader, readersAddress}}) {
        EXPECT_EQ(run([&](auto done) { m->sync().acceptShare(address, done); }), std::nullopt);
        m->device->settle();
    }
    round({&owner, &writer, &reader});
    for (const Member *m : {&writer, &reader})
        for (const QString &day : days)
            EXPECT_TRUE(holds(*m, u"Shared/Trip/"_s + day, owner.file(u"Trip/"_s + day))) << day.toStdString();

    // The writer's edit reaches the owner.
    const QByteArray edited = "# Day 1\n\nline one, by the writer\nline two\n";
    writeFile(writer.folder + u"/Shared/Trip/Day 1.md"_s, edited);
    ASSERT_TRUE(waitUntil([&] { return writer.sync().pendingCount() > 0; }, 20000));
    round({&writer, &owner, &reader});
    EXPECT_TRUE(holds(owner, u"Trip/Day 1.md"_s, edited));
    EXPECT_TRUE(holds(reader, u"Shared/Trip/Day 1.md"_s, edited));

    // Edits on lines apart merge; on one line they give one conflict copy,
    // the same on every device.
    writeFile(owner.folder + u"/Trip/Day 3.md"_s, "# Day 3, by the owner\n\nline one\nline two\n");
    writeFile(writer.folder + u"/Shared/Trip/Day 3.md"_s, "# Day 3\n\nline one\nline two, the writer's\n");
    ASSERT_TRUE(waitUntil([&] { return owner.sync().pendingCount() > 0 && writer.sync().pendingCount() > 0; }, 20000));
    round({&owner, &writer, &owner, &reader});
    const QByteArray merged = "# Day 3, by the owner\n\nline one\nline two, the writer's\n";
    for (const auto &[m, path] : {std::pair{&owner, u"Trip/Day 3.md"_s}, std::pair{&writer, u"Shared/Trip/Day 3.md"_s},
                                  std::pair{&reader, u"Shared/Trip/Day 3.md"_s}})
        EXPECT_TRUE(holds(*m, path, merged)) << m->file(path).toStdString();
    writeFile(owner.folder + u"/Trip/Day 3.md"_s, "# Day 3, by the owner\n\nline one, the owner's\nline two, the writer's\n");
    writeFile(writer.folder + u"/Shared/Trip/Day 3.md"_s, "# Day 3, by the owner\n\nline one, the writer's\nline two, the writer's\n");
    ASSERT_TRUE(waitUntil([&] { return owner.sync().pendingCount() > 0 && writer.sync().pendingCount() > 0; }, 20000));
    round({&owner, &writer, &owner, &writer, &reader});
    for (const Member *m : {&owner, &writer, &reader}) {
        const QStringList titles = m->device->titles();
        EXPECT_EQ(std::count_if(titles.begin(), titles.end(), [](const QString &path) {
                      return path.contains(u"Trip/Day 3"_s) && path.contains(u"conflict"_s);
                  }),
                  1)
            << titles.join(u", "_s).toStdString();
    }

    // The reader's edit is kept as their own copy; the shared file goes back.
    const QByteArray original = owner.file(u"Trip/Day 2.md"_s);
    writeFile(reader.folder + u"/Shared/Trip/Day 2.md"_s, "# Day 2\n\nthe reader's line\n");
    ASSERT_TRUE(waitUntil([&] { return reader.sync().pendingCount() > 0; }, 20000));
    round({&reader, &reader});
    EXPECT_TRUE(holds(reader, u"Shared/Trip/Day 2.md"_s, original));
    const QStringList readers = reader.device->titles();
    EXPECT_TRUE(std::any_of(readers.begin(), readers.end(), [](const QString &path) {
        return !path.contains(u'/') && path.contains(u"(not saved to shared folder"_s);
    })) << readers.join(u", "_s).toStdString();
    EXPECT_EQ(owner.file(u"Trip/Day 2.md"_s), original);

    // The writer may only view now: their next edit stays theirs.
    const SharedFolder trip = *owner.sync().sharedFolder(u"Trip"_s);
    EXPECT_EQ(run([&](auto done) { owner.sync().setParticipantPermission(trip, u"writer"_s, false, done); }), std::nullopt);
    writeFile(writer.folder + u"/Shared/Trip/Day 3.md"_s, "# Day 3\n\nnot any more\n");
    ASSERT_TRUE(waitUntil([&] { return writer.sync().pendingCount() > 0; }, 20000));
    const QByteArray day3 = owner.file(u"Trip/Day 3.md"_s);
    round({&writer, &writer, &owner});
    EXPECT_TRUE(holds(writer, u"Shared/Trip/Day 3.md"_s, day3));
    EXPECT_EQ(owner.file(u"Trip/Day 3.md"_s), day3);

    // The reader is removed: their folder goes, the others keep it, and the
    // address opens nothing now.
    const auto notOwner = run([&](auto done) {
        reader.sync().removeParticipant(*reader.sync().sharedFolder(u"Shared/Trip"_s), u"writer"_s, done);
    });
    ASSERT_TRUE(notOwner);
    EXPECT_EQ(notOwner->serverCode, 10);
    EXPECT_EQ(run([&](auto done) { owner.sync().removeParticipant(trip, u"reader"_s, done); }), std::nullopt);
    round({&reader, &owner, &writer});
    EXPECT_TRUE(waitUntil([&] { return reader.sync().sharedFolders().isEmpty(); }, 20000));
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(reader.folder + u"/Shared/Trip/Day 1.md"_s); }, 20000));
    EXPECT_EQ(owner.file(u"Trip/Day 1.md"_s), edited);
    EXPECT_EQ(writer.file(u"Shared/Trip/Day 1.md"_s), edited);
    const auto refused = run([&](auto done) { reader.sync().acceptShare(readersAddress, done); });
    ASSERT_TRUE(refused);
    EXPECT_TRUE(reader.sync().notice().startsWith(u"Couldn’t open the shared folder: "_s)) << reader.sync().notice().toStdString();
    EXPECT_FALSE(reader.sync().notice().contains(readersAddress));

    // The owner stops sharing: the writer's notes of the folder detach, and
    // an edit of theirs not sent yet stays their own note.
    EXPECT_EQ(run([&](auto done) { owner.sync().setParticipantPermission(trip, u"writer"_s, true, done); }), std::nullopt);
    round({&writer});
    const QString unsent = u"# Day 2\n\nthe writer's line, not sent\n"_s;
    writeFile(writer.folder + u"/Shared/Trip/Day 2.md"_s, unsent.toUtf8());
    ASSERT_TRUE(waitUntil([&] { return writer.sync().pendingCount() > 0; }, 20000));
    EXPECT_EQ(run([&](auto done) { owner.sync().stopSharing(trip, done); }), std::nullopt);
    round({&owner, &writer, &writer});
    EXPECT_TRUE(waitUntil([&] { return writer.sync().sharedFolders().isEmpty(); }, 20000));
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(writer.folder + u"/Shared/Trip/Day 1.md"_s); }, 20000));
    const auto texts = [](const Member &m) {
        QStringList list;
        for (const StoredNote &note : m.sync().store()->allNotes()) list << note.relPath + u": "_s + note.body;
        return list;
    };
    EXPECT_TRUE(texts(writer).join(u'\n').contains(unsent)) << texts(writer).join(u" | "_s).toStdString();
    EXPECT_EQ(owner.file(u"Trip/Day 1.md"_s), edited);
}

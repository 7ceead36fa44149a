// Devices as processes of their own (each with its own home, XDG folders,
// temporary folder and data folder) against wenk-sync-server processes on
// 127.0.0.1: two users with two devices each edit, create, delete, trash,
// move, pin, set and attach at random and pass in random order; in each seed
// one device is killed with SIGKILL in the middle of a fetch or a send and
// started again on its folder, and a server is killed and started again.
// After quiet passes nothing is pending, each user's devices hold the same
// rows and files, and every marker word that no device removed is there.
#include "CkBackends.h"
#include "DeviceProcess.h"
#include "PostgresCluster.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <random>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

class ProcessWorld : RandomEdits {
public:
    // The devices are spread over the servers in turn.
    ProcessWorld(quint32 seed, const QString &folder, std::vector<std::unique_ptr<ServerProcess>> &servers,
                 const QString &data, const QStringList &serverOptions)
        : RandomEdits(seed), m_servers(servers)
    {
        QHash<QString, QByteArray> keys;
        for (const QString &user : {u"alice"_s, u"bob"_s})
            keys.insert(user, syncServerAddUser(data, user, serverOptions));
        const QStringList owners = {u"alice"_s, u"alice"_s, u"bob"_s, u"bob"_s};
        for (int i = 0; i < owners.size(); ++i) {
            const auto &server = servers[size_t(i) % servers.size()];
            const QString name = u"Device"_s + QString::number(i);
            m_devices.push_back(std::make_unique<DeviceProcess>(
                folder + u"/home"_s + QString::number(i), owners[i], QStringLiteral(WENK_SYNC_DEVICE_PATH),
                QStringList{server->url(), QString::fromLatin1(keys.value(owners[i])), u"%data"_s, name}, name));
        }
    }

    // `kind`: "fetch" or "send", where the device dies.
    void run(int steps, const QString &kind)
    {
        const int killAt = pick(steps);
        const int serverAt = pick(steps);
        for (int step = 0; step < steps; ++step) {
            DeviceProcess &device = *m_devices[size_t(pick(int(m_devices.size())))];
            if (step == killAt) {
                // More than a batch to send, so that a send makes two requests.
                for (int i = 0; i < 6; ++i) create(device);
                const int within = 1 + pick(2);
                EXPECT_TRUE(device.killWithin(kind, within))
                    << device.name().toStdString() << " " << kind.toStdString() << " " << within;
            }
            if (step == serverAt) {
                auto &server = m_servers[size_t(pick(int(m_servers.size())))];
                server->kill();
                act(device); // a pass, say, while the server is away
                server->start();
            }
            act(device);
        }
    }

    void settle()
    {
        bool quiet = false;
        for (int cycle = 0; cycle < 12 && !quiet; ++cycle) {
            quiet = true;
            for (const auto &device : m_devices) {
                const QStringList answer = device->ask(u"pass"_s);
                ASSERT_EQ(answer.value(0), u"ok"_s) << device->name().toStdString() << ": "
                                                    << decodedField(answer.value(1)).toStdString();
                if (answer.value(1) != u"0"_s || answer.value(2) != u"0"_s) quiet = false;
            }
        }
        ASSERT_TRUE(quiet) << "still moving after 12 cycles of passes";
        std::vector<DeviceProcess *> devices;
        for (const auto &device : m_devices) devices.push_back(device.get());
        expectConverged(devices);
    }

private:
    void create(DeviceProcess &device)
    {
        const QString id = randomID();
        expectOk(device, u"create\t"_s + id + u'\t' + encodedField(randomPath()) + u'\t'
                             + encodedField(u"# Note\n"_s + marker(device) + u'\n'));
    }

    QStringList expectOk(DeviceProcess &device, const QString &command)
    {
        const QStringList answer = device.ask(command);
        // "gone": the other device's deletion took the note since "ids".
        EXPECT_TRUE(answer.value(0) == u"ok"_s || answer.value(0) == u"gone"_s)
            << device.name().toStdString() << " " << command.toStdString() << ": "
            << decodedField(answer.value(1)).toStdString();
        return answer;
    }

    void act(DeviceProcess &device)
    {
        const int what = pick(100);
        QStringList ids;
        if (what < 45) ids = expectOk(device, u"ids"_s).value(1).split(u' ', Qt::SkipEmptyParts);
        const QString id = ids.isEmpty() ? QString() : ids[pick(int(ids.size()))];
        if (what < 30) {
            if (id.isEmpty()) return create(device);
            const QString word = marker(device);
            const QStringList answer =
                expectOk(device, (pick(2) ? u"append\t"_s : u"replace\t"_s) + id + u'\t' + encodedField(word));
            forget(answer.value(0) == u"gone"_s ? word : decodedField(answer.value(1)));
        } else if (what < 36) {
            create(device);
        } else if (what < 39) {
            if (!id.isEmpty()) forget(decodedField(expectOk(device, u"remove\t"_s + id).value(1)));
        } else if (what < 42) {
            if (!id.isEmpty()) expectOk(device, u"trash\t"_s + id);
        } else if (what < 45) {
            if (!id.isEmpty()) expectOk(device, u"move\t"_s + id + u'\t' + encodedField(randomPath()));
        } else if (what < 50) {
            const QStringList all = expectOk(device, u"ids"_s).value(1).split(u' ', Qt::SkipEmptyParts);
            if (!all.isEmpty()) expectOk(device, u"pin\t"_s + all[pick(int(all.size()))] + u'\t' + QString::number(pick(2)));
        } else if (what < 54) {
            static const QStringList keys = {u"theme"_s, u"font"_s};
            expectOk(device, u"set\t"_s + keys[pick(2)] + u'\t' + QString::number(pick(5)));
        } else if (what < 60) {
            expectOk(device, u"attach\t"_s + encodedField(u"img/"_s + QString::number(pick(4)) + u".png"_s) + u'\t'
                                 + encodedField(u"png "_s + QString::number(pick(6))));
        } else {
            // Passes fail while a server is away; they are tried again later.
            device.ask(u"pass"_s);
        }
    }

    std::vector<std::unique_ptr<ServerProcess>> &m_servers;
    std::vector<std::unique_ptr<DeviceProcess>> m_devices;
};

TEST(DeviceProcesses, ConvergeThroughKilledDevicesAndAKilledServer)
{
    const int seeds = rounds(2);
    for (int seed = 0; seed < seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        QTemporaryDir folder;
        std::vector<std::unique_ptr<ServerProcess>> servers;
        servers.push_back(std::make_unique<ServerProcess>(folder.filePath(u"server"_s), QStringList()));
        ProcessWorld world(quint32(7000 + seed), folder.path(), servers, folder.filePath(u"server"_s), {});
        // The seeds take turns: killed inside a fetch, inside a send.
        world.run(80, seed % 2 ? u"send"_s : u"fetch"_s);
        world.settle();
        if (HasFatalFailure()) return;
    }
}

// Two server processes share one PostgreSQL database; the devices of each
// user are split between them.
TEST(DeviceProcesses, ConvergeOverTwoServersOnOnePostgresDatabase)
{
    QString why;
    const auto cluster = PostgresCluster::start(&why);
    if (!cluster) GTEST_SKIP() << why.toStdString();
    QTemporaryDir folder;
    const QStringList database = {u"--database"_s, cluster->connection()};
    const QString data = folder.filePath(u"server"_s);
    std::vector<std::unique_ptr<ServerProcess>> servers;
    servers.push_back(std::make_unique<ServerProcess>(data, database));
    servers.push_back(std::make_unique<ServerProcess>(data, database));
    ProcessWorld world(7100, folder.path(), servers, data, database);
    world.run(80, u"send"_s);
    world.settle();
}

} // namespace

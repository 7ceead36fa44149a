// Devices as processes of their own (each with its own home, XDG folders,
// temporary folder and data folder) against wenk-sync-server processes on
// 127.0.0.1: two users with two devices each edit, create, delete, trash,
// move, pin, set and attach at random and pass in random order; in each seed
// one device is killed with SIGKILL in the middle of a fetch or a send and
// started again on its folder, and a server is killed and started again.
// After quiet passes nothing is pending, each user's devices hold the same
// rows and files, and every marker word that no device removed is there.
#include "CkBackends.h"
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

QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString decoded(const QString &field)
{
    return QUrl::fromPercentEncoding(field.toUtf8());
}

// A wenk-sync-server process that can be killed and started again on its
// port and folder.
class ServerProcess {
public:
    ServerProcess(QString data, QStringList extra) : m_data(std::move(data)), m_extra(std::move(extra)) { start(); }
    ~ServerProcess() { kill(); }
    void start()
    {
        m_process = startSyncServer(QStringList{u"--data"_s, m_data, u"--listen"_s, u"127.0.0.1:%1"_s.arg(m_port)}
                                        + m_extra,
                                    &m_port);
    }
    void kill()
    {
        if (!m_process) return;
        m_process->kill();
        m_process->waitForFinished(10000);
        m_process.reset();
    }
    QString url() const { return u"http://127.0.0.1:%1"_s.arg(m_port); }

private:
    QString m_data;
    QStringList m_extra;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
};

// One device process, set up as a user of its own: home, XDG folders (the
// runtime folder private), temporary folder, and its data folder in there.
class DeviceProcess {
public:
    DeviceProcess(const QString &home, QString user, QString url, QByteArray key, QString name)
        : user(std::move(user)), m_home(home), m_url(std::move(url)), m_key(std::move(key)), m_name(std::move(name))
    {
        for (const QString &sub : {u"config"_s, u"data"_s, u"cache"_s, u"tmp"_s, u"runtime"_s})
            QDir().mkpath(home + u'/' + sub);
        QFile::setPermissions(home + u"/runtime"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        start();
    }
    ~DeviceProcess()
    {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.write("quit\n");
        if (!m_process.waitForFinished(10000)) m_process.kill();
        m_process.waitForFinished(5000);
    }

    void start()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_s, m_home);
        environment.insert(u"XDG_CONFIG_HOME"_s, m_home + u"/config"_s);
        environment.insert(u"XDG_DATA_HOME"_s, m_home + u"/data"_s);
        environment.insert(u"XDG_CACHE_HOME"_s, m_home + u"/cache"_s);
        environment.insert(u"XDG_RUNTIME_DIR"_s, m_home + u"/runtime"_s);
        environment.insert(u"TMPDIR"_s, m_home + u"/tmp"_s);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(WENK_SYNC_DEVICE_PATH),
                        {m_url, QString::fromLatin1(m_key), m_home + u"/data/Wenk Halvira"_s, m_name});
        const QStringList first = line(20000);
        if (first.value(0) != u"ready"_s) throw std::runtime_error("device did not start: " + first.join(u' ').toStdString());
    }

    // The answer's fields; "failed" and the reason when it fails.
    QStringList ask(const QString &command)
    {
        m_process.write(command.toUtf8() + '\n');
        return line(60000);
    }

    // Kills the device in its next fetch or send (one of the first `within`
    // requests of that kind) and starts it again; false when no pass came to
    // such a request.
    bool killWithin(const QString &kind, int within)
    {
        ask(u"stall\t"_s + kind + u'\t' + QString::number(within));
        for (int attempt = 0; attempt < 3; ++attempt) {
            m_process.write("pass\n");
            if (line(60000).value(0) != u"stalled"_s) continue;
            m_process.kill(); // SIGKILL
            m_process.waitForFinished(10000);
            start();
            return true;
        }
        ask(u"stall\t"_s + kind + u"\t0"_s);
        return false;
    }

    QString name() const { return m_name; }
    QString user;

private:
    QStringList line(int ms)
    {
        QElapsedTimer timer;
        timer.start();
        while (!m_process.canReadLine()) {
            if (m_process.state() == QProcess::NotRunning || timer.elapsed() > ms)
                return {u"failed"_s, u"no answer from "_s + m_name};
            m_process.waitForReadyRead(100);
        }
        return QString::fromUtf8(m_process.readLine()).chopped(1).split(u'\t');
    }

    QString m_home;
    QString m_url;
    QByteArray m_key;
    QString m_name;
    QProcess m_process;
};

const QRegularExpression markerPattern(u"\\[m\\d+\\]"_s);

class ProcessWorld {
public:
    // The devices are spread over the servers in turn.
    ProcessWorld(quint32 seed, const QString &folder, std::vector<std::unique_ptr<ServerProcess>> &servers,
                 const QString &data, const QStringList &serverOptions)
        : m_random(seed), m_servers(servers)
    {
        QHash<QString, QByteArray> keys;
        for (const QString &user : {u"alice"_s, u"bob"_s})
            keys.insert(user, syncServerAddUser(data, user, serverOptions));
        const QStringList owners = {u"alice"_s, u"alice"_s, u"bob"_s, u"bob"_s};
        for (int i = 0; i < owners.size(); ++i) {
            const auto &server = servers[size_t(i) % servers.size()];
            m_devices.push_back(std::make_unique<DeviceProcess>(folder + u"/home"_s + QString::number(i), owners[i],
                                                                server->url(), keys.value(owners[i]),
                                                                u"Device"_s + QString::number(i)));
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
                                                    << decoded(answer.value(1)).toStdString();
                if (answer.value(1) != u"0"_s || answer.value(2) != u"0"_s) quiet = false;
            }
        }
        ASSERT_TRUE(quiet) << "still moving after 12 cycles of passes";
        for (const QString &user : {u"alice"_s, u"bob"_s}) {
            std::optional<QJsonObject> first;
            for (const auto &device : m_devices) {
                if (device->user != user) continue;
                const QStringList answer = device->ask(u"snapshot"_s);
                ASSERT_EQ(answer.value(0), u"ok"_s) << device->name().toStdString();
                QJsonObject snapshot = QJsonDocument::fromJson(answer.value(1).toUtf8()).object();
                EXPECT_EQ(snapshot.take(u"pending"_s).toInt(), 0) << device->name().toStdString();
                if (!first) {
                    first = snapshot;
                    continue;
                }
                EXPECT_EQ(snapshot, *first) << "devices of " << user.toStdString() << " differ:\n"
                                            << QJsonDocument(*first).toJson().toStdString() << "\n"
                                            << QJsonDocument(snapshot).toJson().toStdString();
            }
            QString bodies;
            const QJsonObject notes = first->value(u"notes"_s).toObject();
            for (auto it = notes.begin(); it != notes.end(); ++it) bodies += it.value().toString();
            for (const QString &word : m_markers.value(user)) {
                if (m_removed.contains(word)) continue;
                EXPECT_TRUE(bodies.contains(word)) << user.toStdString() << " lost " << word.toStdString();
            }
            std::printf("[ seed ] %s: %lld notes, %lld files\n", qPrintable(user), qint64(notes.size()),
                        qint64(first->value(u"files"_s).toObject().size()));
        }
    }

private:
    int pick(int n) { return int(m_random() % quint32(std::max(1, n))); }

    QString marker(const DeviceProcess &device)
    {
        const QString word = u"[m"_s + QString::number(++m_count) + u']';
        m_markers[device.user].append(word);
        return word;
    }

    void forget(const QString &text)
    {
        for (const auto &match : markerPattern.globalMatch(text)) m_removed.insert(match.captured());
    }

    QString randomPath()
    {
        static const QStringList folders = {QString(), u"Work/"_s, u"Home/Trips/"_s};
        return folders[pick(int(folders.size()))] + u"Note "_s + QString::number(pick(6)) + u".md"_s;
    }

    void create(DeviceProcess &device)
    {
        QByteArray bytes(16, Qt::Uninitialized);
        for (char &byte : bytes) byte = char(pick(256));
        bytes[6] = char((bytes[6] & 0x0f) | 0x40);
        bytes[8] = char((bytes[8] & 0x3f) | 0x80);
        const QString id = QUuid::fromRfc4122(bytes).toString(QUuid::WithoutBraces);
        expectOk(device, u"create\t"_s + id + u'\t' + encoded(randomPath()) + u'\t'
                             + encoded(u"# Note\n"_s + marker(device) + u'\n'));
    }

    QStringList expectOk(DeviceProcess &device, const QString &command)
    {
        const QStringList answer = device.ask(command);
        EXPECT_EQ(answer.value(0), u"ok"_s) << device.name().toStdString() << " " << command.toStdString() << ": "
                                            << decoded(answer.value(1)).toStdString();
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
            const QStringList answer =
                expectOk(device, (pick(2) ? u"append\t"_s : u"replace\t"_s) + id + u'\t' + encoded(marker(device)));
            forget(decoded(answer.value(1)));
        } else if (what < 36) {
            create(device);
        } else if (what < 39) {
            if (!id.isEmpty()) forget(decoded(expectOk(device, u"remove\t"_s + id).value(1)));
        } else if (what < 42) {
            if (!id.isEmpty()) expectOk(device, u"trash\t"_s + id);
        } else if (what < 45) {
            if (!id.isEmpty()) expectOk(device, u"move\t"_s + id + u'\t' + encoded(randomPath()));
        } else if (what < 50) {
            const QStringList all = expectOk(device, u"ids"_s).value(1).split(u' ', Qt::SkipEmptyParts);
            if (!all.isEmpty()) expectOk(device, u"pin\t"_s + all[pick(int(all.size()))] + u'\t' + QString::number(pick(2)));
        } else if (what < 54) {
            static const QStringList keys = {u"theme"_s, u"font"_s};
            expectOk(device, u"set\t"_s + keys[pick(2)] + u'\t' + QString::number(pick(5)));
        } else if (what < 60) {
            expectOk(device, u"attach\t"_s + encoded(u"img/"_s + QString::number(pick(4)) + u".png"_s) + u'\t'
                                 + encoded(u"png "_s + QString::number(pick(6))));
        } else {
            // Passes fail while a server is away; they are tried again later.
            device.ask(u"pass"_s);
        }
    }

    std::mt19937 m_random;
    std::vector<std::unique_ptr<ServerProcess>> &m_servers;
    std::vector<std::unique_ptr<DeviceProcess>> m_devices;
    QHash<QString, QStringList> m_markers;
    QSet<QString> m_removed;
    int m_count = 0;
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

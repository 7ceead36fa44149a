#pragma once

// The processes of the process tests: a wenk-sync-server that can be
// killed and started again on its port, and a device program set up as a
// user of its own, asked one command at a time (DeviceCommands.h).

#include "CkBackends.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QUrl>

#include <functional>
#include <stdexcept>

namespace wenk::test {

using namespace Qt::StringLiterals;

inline QString encodedField(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

inline QString decodedField(const QString &field)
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
    bool isRunning() const { return bool(m_process); }
    QString url() const { return u"http://127.0.0.1:%1"_s.arg(m_port); }
    const QString &data() const { return m_data; }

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
    // `arguments` follow the program; "%data" stands for the data folder.
    DeviceProcess(const QString &home, QString user, QString program, QStringList arguments, QString name)
        : user(std::move(user)), m_home(home), m_program(std::move(program)), m_name(std::move(name))
    {
        for (const QString &sub : {u"config"_s, u"data"_s, u"cache"_s, u"tmp"_s, u"runtime"_s})
            QDir().mkpath(home + u'/' + sub);
        QFile::setPermissions(home + u"/runtime"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        for (QString &argument : arguments) argument.replace(u"%data"_s, dataFolder());
        m_arguments = std::move(arguments);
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
        m_process.start(m_program, m_arguments);
        m_stalled = false;
        const QStringList first = line(20000);
        if (first.value(0) != u"ready"_s) throw std::runtime_error("device did not start: " + first.join(u' ').toStdString());
    }

    // The answer's fields; "failed" and the reason when it fails. A device
    // that stalled (in a pass of its own, too) answers "stalled" first.
    QStringList ask(const QString &command, int ms = 60000)
    {
        m_process.write(command.toUtf8() + '\n');
        return line(ms);
    }

    // Kills the device with SIGKILL and starts it again on its folders.
    void restart()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
        start();
    }

    // Kills the device in its next fetch or send (one of the first `within`
    // requests of that kind), reached by `pass` (and by what `first` asks,
    // once the stall is set), and starts it again; false when no pass came
    // to such a request.
    bool killWithin(const QString &kind, int within, const QString &pass = u"pass"_s,
                    const std::function<void()> &first = {})
    {
        ask(u"stall\t"_s + kind + u'\t' + QString::number(within));
        if (first) first();
        if (m_stalled) {
            restart();
            return true;
        }
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (ask(pass).value(0) != u"stalled"_s) continue;
            restart();
            return true;
        }
        ask(u"stall\t"_s + kind + u"\t0"_s);
        return false;
    }

    QString name() const { return m_name; }
    QString home() const { return m_home; }
    QString dataFolder() const { return m_home + u"/data/Wenk Halvira"_s; }
    QString user;

private:
    QStringList line(int ms)
    {
        if (m_stalled) return {u"stalled"_s};
        QElapsedTimer timer;
        timer.start();
        while (!m_process.canReadLine()) {
            if (m_process.state() == QProcess::NotRunning || timer.elapsed() > ms)
                return {u"failed"_s, u"no answer from "_s + m_name};
            m_process.waitForReadyRead(100);
        }
        const QStringList fields = QString::fromUtf8(m_process.readLine()).chopped(1).split(u'\t');
        if (fields.value(0) == u"stalled"_s) m_stalled = true;
        return fields;
    }

    QString m_home;
    QString m_program;
    QStringList m_arguments;
    QString m_name;
    QProcess m_process;
    bool m_stalled = false;
};

} // namespace wenk::test

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include <cstdio>
#include <random>

#include <gtest/gtest.h>

namespace wenk::test {

// The random choices of a randomized process test, and the marker words
// its edits add and remove, each user's own.
class RandomEdits {
public:
    explicit RandomEdits(quint32 seed) : m_random(seed) {}

    int pick(int n) { return int(m_random() % quint32(std::max(1, n))); }

    QString marker(const DeviceProcess &device)
    {
        const QString word = u"[m"_s + QString::number(++m_count) + u']';
        m_markers[device.user].append(word);
        m_origins.insert(word, device.name());
        return word;
    }
    // What happened, for the message of a lost word.
    void record(const QString &line) { m_history.append(QString::number(m_history.size()) + u' ' + line); }

    // The marker words in a text an edit took away.
    void forget(const QString &text)
    {
        static const QRegularExpression pattern(u"\\[m\\d+\\]"_s);
        for (const auto &match : pattern.globalMatch(text)) m_removed.insert(match.captured());
    }
    QString randomFolder()
    {
        static const QStringList folders = {QString(), u"Work/"_s, u"Home/Trips/"_s};
        return folders[pick(int(folders.size()))];
    }
    QString randomName() { return u"Note "_s + QString::number(pick(6)) + u".md"_s; }
    QString randomPath()
    {
        const QString folder = randomFolder();
        return folder + randomName();
    }
    QString randomID()
    {
        QByteArray bytes(16, Qt::Uninitialized);
        for (char &byte : bytes) byte = char(pick(256));
        bytes[6] = char((bytes[6] & 0x0f) | 0x40);
        bytes[8] = char((bytes[8] & 0x3f) | 0x80);
        return QUuid::fromRfc4122(bytes).toString(QUuid::WithoutBraces);
    }

    // Each user's devices hold the same with nothing pending, and every
    // marker word the user added that no edit removed is in one of its
    // notes (conflict copies are notes too). `check` sees each device's
    // snapshot as well.
    // With `acrossUsers` (users who share folders), a word may be in any
    // user's notes: a shared note's words are its owner's and its members'.
    void expectConverged(const std::vector<DeviceProcess *> &devices,
                         const std::function<void(DeviceProcess &, const QJsonObject &)> &check = {},
                         bool acrossUsers = false)
    {
        QHash<QString, QString> bodiesOf;
        QStringList users;
        for (const DeviceProcess *device : devices)
            if (!users.contains(device->user)) users.append(device->user);
        for (const QString &user : users) {
            std::optional<QJsonObject> first;
            for (DeviceProcess *device : devices) {
                if (device->user != user) continue;
                const QStringList answer = device->ask(u"snapshot"_s);
                ASSERT_EQ(answer.value(0), u"ok"_s) << device->name().toStdString();
                QJsonObject snapshot = QJsonDocument::fromJson(answer.value(1).toUtf8()).object();
                EXPECT_EQ(snapshot.take(u"pending"_s).toInt(), 0) << device->name().toStdString();
                if (check) check(*device, snapshot);
                if (!first) {
                    first = snapshot;
                    continue;
                }
                EXPECT_EQ(snapshot, *first) << "devices of " << user.toStdString() << " differ:\n"
                                            << QJsonDocument(*first).toJson().toStdString() << "\n"
                                            << QJsonDocument(snapshot).toJson().toStdString();
            }
            QString &bodies = bodiesOf[user];
            const QJsonObject notes = first->value(u"notes"_s).toObject();
            for (auto it = notes.begin(); it != notes.end(); ++it) bodies += it.value().toString();
            std::printf("[ seed ] %s: %lld notes, %lld files\n", qPrintable(user), qint64(notes.size()),
                        qint64(first->value(u"files"_s).toObject().size()));
        }
        QString everyone;
        for (const QString &bodies : std::as_const(bodiesOf)) everyone += bodies;
        for (const QString &user : users) {
            const QString &bodies = acrossUsers ? everyone : bodiesOf[user];
            for (const QString &word : m_markers.value(user)) {
                if (m_removed.contains(word)) continue;
                EXPECT_TRUE(bodies.contains(word)) << user.toStdString() << " lost " << word.toStdString()
                                                   << ", added on " << m_origins.value(word).toStdString() << ":\n"
                                                   << historyOf(word).toStdString();
            }
        }
    }

private:
    // The lines that name the word, and every line about the notes they name.
    QString historyOf(const QString &word) const
    {
        static const QRegularExpression id(u"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"_s);
        QSet<QString> ids;
        for (const QString &line : m_history)
            if (line.contains(word))
                for (const auto &match : id.globalMatch(line)) ids.insert(match.captured());
        QStringList lines;
        for (const QString &line : m_history) {
            bool about = line.contains(word) || !line.contains(id);
            for (const QString &each : ids) about = about || line.contains(each);
            if (about) lines.append(line.left(300));
        }
        return lines.join(u'\n');
    }

    QStringList m_history;
    std::mt19937 m_random;
    QHash<QString, QStringList> m_markers;
    QHash<QString, QString> m_origins;
    QSet<QString> m_removed;
    int m_count = 0;
};

} // namespace wenk::test

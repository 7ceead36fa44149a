/*
 * Sets up a throwaway PostgreSQL server by running PostgreSQL's own programs: pg_config finds
 * them, initdb makes the data folder, and pg_ctl starts and later stops the server. A machine
 * without the programs or the needed user gives a null pointer, so that a test can skip, while a
 * failing initdb or pg_ctl start throws with its output. Apart from pg_config, the programs go
 * through run(), which changes to the postgres user when the test is root.
 */
#include "PostgresCluster.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QUuid>

#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace wenk::test {

std::unique_ptr<PostgresCluster> PostgresCluster::start(QString *why)
{
    QProcess config;
    config.start(u"pg_config"_s, {u"--bindir"_s});
    // A pg_config that cannot be started also makes waitForFinished() false, so it ends in the
    // same answer as a failed one.
    const bool ran = config.waitForFinished(10000) && config.exitCode() == 0;
    const QString bin = QString::fromLocal8Bit(config.readAllStandardOutput()).trimmed();
    if (!ran || !QFile::exists(bin + u"/initdb"_s)) {
        if (why) *why = u"PostgreSQL's programs are not installed (no initdb from pg_config --bindir)"_s;
        return nullptr;
    }
    // From here on each early return or throw destroys the object, which removes the folder;
    // m_started is still false then, so no stop is tried.
    std::unique_ptr<PostgresCluster> cluster(new PostgresCluster);
    cluster->m_bin = bin;
    cluster->m_asPostgres = ::geteuid() == 0;
    cluster->m_folder = QDir::tempPath() + u"/wenk-pg-"_s + QUuid::createUuid().toString(QUuid::Id128).left(12);
    QDir().mkpath(cluster->m_folder + u"/sock"_s);
    if (cluster->m_asPostgres) {
        // initdb will not run as root: the cluster belongs to the postgres user.
        const passwd *postgres = ::getpwnam("postgres");
        if (!postgres) {
            if (why) *why = u"running as root and there is no postgres user"_s;
            return nullptr;
        }
        // Root made both folders, but the postgres user must write the data, the log and the
        // socket in them.
        for (const QString &path : QStringList{cluster->m_folder, cluster->m_folder + u"/sock"_s})
            if (::chown(QFile::encodeName(path).constData(), postgres->pw_uid, postgres->pw_gid) != 0) return nullptr;
    }
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        cluster->m_port = probe.serverPort();
    }
    int code = 0;
    const QString data = cluster->m_folder + u"/data"_s;
    const QString initOut = cluster->run(bin + u"/initdb"_s,
                                         {u"-D"_s, data, u"-A"_s, u"trust"_s, u"-U"_s, u"postgres"_s, u"--no-sync"_s}, &code);
    if (code != 0) throw std::runtime_error("initdb failed: " + initOut.toStdString());
    // With no listen address the server takes no TCP connections; the port number only becomes
    // part of the socket file's name.
    const QString options = u"-p %1 -k %2 -c listen_addresses='' -c fsync=off"_s.arg(cluster->m_port).arg(cluster->m_folder + u"/sock"_s);
    // -w waits until the server takes connections, so connection() can be used as soon as start()
    // returns.
    const QString startOut = cluster->run(
        bin + u"/pg_ctl"_s, {u"-D"_s, data, u"-o"_s, options, u"-l"_s, cluster->m_folder + u"/log"_s, u"-w"_s, u"start"_s}, &code);
    if (code != 0) throw std::runtime_error("pg_ctl start failed: " + startOut.toStdString());
    cluster->m_started = true;
    return cluster;
}

PostgresCluster::~PostgresCluster()
{
    if (m_started) {
        int code = 0;
        // An immediate stop skips the orderly shutdown, which costs nothing as the data goes next;
        // -w keeps the folder until the server is gone.
        run(m_bin + u"/pg_ctl"_s, {u"-D"_s, m_folder + u"/data"_s, u"-m"_s, u"immediate"_s, u"-w"_s, u"stop"_s}, &code);
    }
    QDir(m_folder).removeRecursively();
}

QString PostgresCluster::connection() const
{
    // libpq takes a host that begins with a slash as the folder of a Unix socket.
    return u"host=%1 port=%2 user=postgres dbname=postgres"_s.arg(m_folder + u"/sock"_s).arg(m_port);
}

QByteArray PostgresCluster::dump() const
{
    int code = 0;
    return run(m_bin + u"/pg_dump"_s, {u"-d"_s, connection()}, &code).toUtf8();
}

QString PostgresCluster::run(const QString &program, const QStringList &arguments, int *exitCode) const
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(m_folder);
    // The "--" ends runuser's own options, so that ones such as -D reach the program.
    if (m_asPostgres) process.start(u"runuser"_s, QStringList{u"-u"_s, u"postgres"_s, u"--"_s, program} + arguments);
    else process.start(program, arguments);
    process.waitForFinished(60000);
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromLocal8Bit(process.readAll());
}

} // namespace wenk::test

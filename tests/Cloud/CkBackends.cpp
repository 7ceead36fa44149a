/*
 * Builds the record-service backends a test suite runs on and hands out a CkService for a named
 * user. One backend keeps the record rules inside the test process, over memory or a SQLite file;
 * the others start the wenk-sync-server program and reach it over HTTPS, with SQLite or a private
 * PostgreSQL cluster behind it. WENK_SYNC_SERVER_PATH decides at build time which kinds are
 * offered. A user has to be added before a service is asked for, because the server backend looks
 * up the key that adding the user produced.
 */
#include "CkBackends.h"

#include "Records/SqliteRecordStore.h"

#ifdef WENK_SYNC_SERVER_PATH
#include "Cloud/HttpCkService.h"
#include "PostgresCluster.h"
#include "support/TestCertificate.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#endif

using namespace Qt::StringLiterals;

namespace wenk::test {

namespace {

// All services are given the same RecordRules, so what one user saves is there for another at
// once. A service made before restart() is not given the new rules, so callers make theirs again.
class InProcessBackend : public CkBackend {
public:
    InProcessBackend(bool file, QString folder) : m_file(file), m_folder(std::move(folder)) { open(); }

    void addUser(const QString &name, const QString &email) override
    {
        m_rules->addUser(name, std::nullopt, 0, email);
    }
    std::shared_ptr<CkService> service(const QString &user) override
    {
        return std::make_shared<InProcessCkService>(m_rules, user);
    }
    void restart() override
    {
        if (!m_file) return; // memory has nothing to come back from
        // The old rules are let go before the file is opened again; assigning in open() alone
        // would have two stores on it for a moment. Callers drop their services first, as those
        // were handed the same shared pointer.
        m_rules.reset();
        open();
    }

private:
    void open()
    {
        std::shared_ptr<RecordStore> store;
        if (m_file) {
            // Key file and database lie in the same folder, so a later open() finds the pair that
            // belongs together.
            const QByteArray key = loadOrCreateKeyFile(m_folder + u"/server.key"_s);
            store = SqliteRecordStore::open(m_folder + u"/records.sqlite"_s, key, false);
        } else {
            store = SqliteRecordStore::inMemory();
        }
        m_rules = std::make_shared<RecordRules>(store);
    }

    bool m_file;
    QString m_folder;
    std::shared_ptr<RecordRules> m_rules;
};

#ifdef WENK_SYNC_SERVER_PATH
// A wenk-sync-server process over TLS on 127.0.0.1, its certificate made
// for the test; restarting stops the process and starts another on the
// same data folder.
using test::TestIdentity;
class ServerBackend : public CkBackend {
public:
    // `database`: a PostgreSQL connection; empty for the SQLite store.
    ServerBackend(QString folder, QString database) : m_folder(std::move(folder)), m_database(std::move(database))
    {
        // Clients connect by address, so the certificate has to name the IP for the TLS host check
        // to pass. Both PEM files must be on disk before start(), whose command line points to
        // them.
        m_identity = TestIdentity::make("127.0.0.1", "IP:127.0.0.1");
        writeFile(m_folder + u"/cert.pem"_s, m_identity.certificate.toPem());
        writeFile(m_folder + u"/key.pem"_s, m_identity.key.toPem());
        start();
    }
    ~ServerBackend() override { stop(); }

    void addUser(const QString &name, const QString &email) override
    {
        const QStringList options = email.isEmpty() ? QStringList() : QStringList{u"--email"_s, email};
        // add-user runs as a process of its own on the server's data folder, and the key it prints
        // is kept under the name for service().
        m_keys.insert(name, syncServerAddUser(m_folder + u"/data"_s, name, databaseArguments() + options));
    }
    std::shared_ptr<CkService> service(const QString &user) override
    {
        // The certificate made for this test goes to the client too, since no public authority has
        // signed it.
        return std::make_shared<HttpCkService>(QUrl(u"https://127.0.0.1:%1"_s.arg(m_port)), m_keys.value(user),
                                               QList<QSslCertificate>{m_identity.certificate});
    }
    void restart() override
    {
        stop();
        start();
    }

private:
    // A restart listens on the port of the first start, so services made
    // before it reach the new process.
    void start()
    {
        m_process = startSyncServer(QStringList{u"--data"_s, m_folder + u"/data"_s, u"--listen"_s,
                                                u"127.0.0.1:%1"_s.arg(m_port),
                                                u"--cert"_s, m_folder + u"/cert.pem"_s, u"--key"_s,
                                                m_folder + u"/key.pem"_s}
                                        + databaseArguments(),
                                    &m_port);
    }
    QStringList databaseArguments() const
    {
        return m_database.isEmpty() ? QStringList() : QStringList{u"--database"_s, m_database};
    }
    void stop()
    {
        // There is no process when the start within a restart threw; the destructor then has
        // nothing to stop.
        if (!m_process) return;
        m_process->terminate();
        // The process gets ten seconds to end by itself before it is killed. The wait after that
        // lets it go away fully, so that port and data files are free for the next start.
        if (!m_process->waitForFinished(10000)) m_process->kill();
        m_process->waitForFinished(5000);
        m_process.reset();
    }

    QString m_folder;
    QString m_database;
    TestIdentity m_identity;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QHash<QString, QByteArray> m_keys;
};

// The server over a private PostgreSQL cluster, which outlives restarts.
class PostgresServerBackend : public CkBackend {
public:
    static std::unique_ptr<PostgresServerBackend> make(const QString &folder)
    {
        auto cluster = PostgresCluster::start(nullptr);
        if (!cluster) return nullptr;
        // The constructor is private, which make_unique could not reach.
        return std::unique_ptr<PostgresServerBackend>(new PostgresServerBackend(folder, std::move(cluster)));
    }
    void addUser(const QString &name, const QString &email) override { m_server->addUser(name, email); }
    std::shared_ptr<CkService> service(const QString &user) override { return m_server->service(user); }
    void restart() override { m_server->restart(); }

private:
    PostgresServerBackend(const QString &folder, std::unique_ptr<PostgresCluster> cluster)
        : m_cluster(std::move(cluster)), m_server(std::make_unique<ServerBackend>(folder, m_cluster->connection()))
    {
    }
    // Declared before m_server because the server's constructor needs the connection, and because
    // members are destroyed in reverse: the server process ends while its database still runs.
    std::unique_ptr<PostgresCluster> m_cluster;
    std::unique_ptr<ServerBackend> m_server;
};
#endif

} // namespace

#ifdef WENK_SYNC_SERVER_PATH
// Returns once the program has printed its port. It throws after 20 seconds, or sooner when the
// process ends; the QProcess is then destroyed, which kills a program still running.
std::unique_ptr<QProcess> startSyncServer(const QStringList &arguments, quint16 *port)
{
    auto process = std::make_unique<QProcess>();
    // Errors go straight to the test's own error output, while standard output stays here for the
    // loop to read.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral(WENK_SYNC_SERVER_PATH), arguments);
    QByteArray out;
    static const QRegularExpression listening(u"listening on [^\\s]+:(\\d+)"_s);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000) {
        process->waitForReadyRead(200);
        out += process->readAllStandardOutput();
        const auto match = listening.match(QString::fromLatin1(out));
        if (match.hasMatch()) {
            *port = quint16(match.captured(1).toUInt());
            return process;
        }
        if (process->state() == QProcess::NotRunning) break;
    }
    throw std::runtime_error("wenk-sync-server did not start: " + out.toStdString());
}

QByteArray syncServerAddUser(const QString &data, const QString &name, const QStringList &options)
{
    QProcess process;
    process.start(QStringLiteral(WENK_SYNC_SERVER_PATH), QStringList{u"--data"_s, data, u"add-user"_s, name} + options);
    process.waitForFinished(20000);
    const QByteArray key = process.readAllStandardOutput().trimmed();
    // An empty key is refused too, since the exit code alone says little about a program that did
    // not start.
    if (process.exitCode() != 0 || key.isEmpty()) throw std::runtime_error("add-user failed");
    return key;
}
#endif

// A build with the server runs the suite on the server kinds alone; the in-process kinds take
// their place where there is none.
QList<CkBackendKind> ckBackendKinds()
{
#ifdef WENK_SYNC_SERVER_PATH
    return {CkBackendKind::ServerSqlite, CkBackendKind::ServerPostgres};
#else
    return {CkBackendKind::InProcessMemory, CkBackendKind::InProcessSqlite};
#endif
}

// These become part of the test names, where GoogleTest takes letters, digits and underscores
// only.
QString ckBackendName(CkBackendKind kind)
{
    switch (kind) {
    case CkBackendKind::InProcessMemory: return u"InProcessMemory"_s;
    case CkBackendKind::InProcessSqlite: return u"InProcessSqlite"_s;
    case CkBackendKind::ServerSqlite: return u"ServerSqlite"_s;
    case CkBackendKind::ServerPostgres: return u"ServerPostgres"_s;
    }
    return {};
}

std::unique_ptr<CkBackend> makeCkBackend(CkBackendKind kind, const QString &folder)
{
    switch (kind) {
    case CkBackendKind::InProcessMemory: return std::make_unique<InProcessBackend>(false, folder);
    case CkBackendKind::InProcessSqlite: return std::make_unique<InProcessBackend>(true, folder);
    case CkBackendKind::ServerSqlite:
#ifdef WENK_SYNC_SERVER_PATH
        return std::make_unique<ServerBackend>(folder, QString());
#else
        return nullptr;
#endif
    case CkBackendKind::ServerPostgres:
#ifdef WENK_SYNC_SERVER_PATH
        // Null when no cluster could be started, which the caller treats as a reason to skip.
        return PostgresServerBackend::make(folder);
#else
        return nullptr;
#endif
    }
    return nullptr;
}

QString ckBackendMissing(CkBackendKind kind)
{
#ifdef WENK_SYNC_SERVER_PATH
    if (kind == CkBackendKind::ServerPostgres) {
        QString why;
        // Started only to learn the reason; the returned cluster is dropped at the end of the
        // statement.
        PostgresCluster::start(&why);
        return why;
    }
#endif
    return kind == CkBackendKind::ServerSqlite ? u"this test program has no sync server"_s : QString();
}

} // namespace wenk::test

#pragma once

#include <QString>

#include <memory>

namespace wenk::test {

// A private PostgreSQL cluster for one test: initdb in a temporary folder
// (as the postgres user when the test runs as root), a free port, a socket
// folder of its own; stopped and removed with the object.
class PostgresCluster {
public:
    // Nothing, with the reason in `why`, when PostgreSQL's programs are not
    // installed (pg_config --bindir has no initdb).
    static std::unique_ptr<PostgresCluster> start(QString *why);
    ~PostgresCluster();

    // A libpq connection string for the cluster's "postgres" database.
    QString connection() const;
    // pg_dump of that database as text.
    QByteArray dump() const;

private:
    PostgresCluster() = default;
    QString run(const QString &program, const QStringList &arguments, int *exitCode) const;

    QString m_bin;
    QString m_folder;
    quint16 m_port = 0;
    bool m_asPostgres = false;
    bool m_started = false;
};

} // namespace wenk::test

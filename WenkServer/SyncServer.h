#pragma once

#include "Records/RecordRules.h"

#include <QHostAddress>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>

namespace wenk {

class ServerConnection;

struct SyncServerOptions {
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 0;
    // TLS when both are set; without them only loopback addresses are served.
    QSslCertificate certificate;
    QSslKey privateKey;
    int threads = 4;
    // Requests per key: a bucket of `burst` that refills `perSecond`.
    double requestsPerSecond = 2000;
    double requestBurst = 4000;
    int longPollMaxMs = 60000;
    // A request must arrive whole within this; a connection with no request
    // is closed after the idle time.
    int requestTimeoutMs = 15000;
    int idleTimeoutMs = 60000;
    qint64 maxBodyBytes = 300ll << 20;
};

// wenk-sync-server's network side: HTTP/1.1 with JSON bodies, TLS unless on
// loopback, connections spread over worker threads; every request goes to
// the record rules with the user its device key names.
class SyncServer : public QTcpServer {
    Q_OBJECT
public:
    SyncServer(std::shared_ptr<RecordRules> rules, SyncServerOptions options);
    ~SyncServer() override;

    // Starts listening; false with the reason in `error`.
    bool start(QString *error);

    RecordRules &rules() const { return *m_rules; }
    const SyncServerOptions &options() const { return m_options; }

    // Long polls: connections waiting for changes, woken after commits.
    void addWaiter(ServerConnection *connection);
    void removeWaiter(ServerConnection *connection);
    // After a commit here or in another process: every waiter looks again.
    void wakeWaiters();

    // Whether the key may make a request now; the seconds to wait when not.
    int retryAfter(const QByteArray &keyHash);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    std::shared_ptr<RecordRules> m_rules;
    SyncServerOptions m_options;
    QList<QThread *> m_threads;
    QList<QObject *> m_contexts;
    std::atomic<int> m_next{0};
    std::mutex m_waitLock;
    QList<ServerConnection *> m_waiters;
    std::mutex m_rateLock;
    struct Bucket {
        double tokens = 0;
        qint64 lastMs = 0;
    };
    QHash<QByteArray, Bucket> m_buckets;
};

} // namespace wenk

/*
 * Accepts TCP or TLS connections, spreads them over a fixed set of worker threads and answers each
 * connection's requests one after another. A connection feeds its bytes to the reader and takes
 * each whole request through authentication, the rate limit and ServerApi::handle(). A long poll
 * registers its connection as a waiter; the commit hook then posts a wake-up to its thread, where
 * the rules are asked again. Socket, reader and timer are used on the connection's thread alone,
 * while the waiter list and the rate buckets are shared between threads, each under its own lock.
 */
#include "SyncServer.h"

#include "ServerApi.h"

#include "Records/HttpMessage.h"

#include <QDateTime>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <cmath>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using namespace Qt::StringLiterals;

namespace wenk {

// One client connection, living on a worker thread: reads requests with
// the bounded reader, answers them in turn, holds long polls open.
class ServerConnection : public QObject {
public:
    ServerConnection(SyncServer &server, QTcpSocket *socket) : m_server(server), m_socket(socket)
    {
        m_socket->setParent(this);
        HttpRequestReader::Limits limits;
        limits.maxBodyBytes = server.options().maxBodyBytes;
        m_reader = HttpRequestReader(limits);
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { onTimeout(); });
        connect(m_socket, &QTcpSocket::readyRead, this, [this] { readMore(); });
        connect(m_socket, &QTcpSocket::disconnected, this, [this] { close(); });
        // The last answer may leave in several pieces, so the disconnect waits until nothing is
        // left to write.
        connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
            if (m_closing && m_socket->bytesToWrite() == 0) m_socket->disconnectFromHost();
        });
        m_timer.start(m_server.options().idleTimeoutMs);
    }

    // Also covers deletion by the server's destructor, which does not go through close(). Removing
    // a connection that is not listed does nothing.
    ~ServerConnection() override { m_server.removeWaiter(this); }

    // A commit happened: a waiting long poll looks again (coalesced: one
    // look per wake-up however many commits came).
    void wake()
    {
        // Runs on the connection's thread, so the flag needs no lock. If three wake-ups are
        // queued, the first posts one look behind the other two, which find the flag set and
        // return.
        if (!m_wait || m_lookPending) return;
        m_lookPending = true;
        QMetaObject::invokeMethod(this, [this] {
            m_lookPending = false;
            look();
        }, Qt::QueuedConnection);
    }

private:
    void readMore()
    {
        // While a request is served or a poll is open, new bytes stay in the socket; send()
        // schedules another readMore() for them.
        if (m_closing || m_busy) return;
        while (m_socket->bytesAvailable() > 0 && !m_closing) {
            const QByteArray chunk = m_socket->read(64 * 1024);
            // Asked before feed(), so the deadline starts with a request's first bytes and later
            // pieces do not extend it.
            if (!m_reader.started()) m_timer.start(m_server.options().requestTimeoutMs);
            const auto status = m_reader.feed(chunk);
            if (status == HttpRequestReader::Status::needMore) acknowledgeNow();
            if (status == HttpRequestReader::Status::failed) {
                refuse(m_reader.errorStatus());
                return;
            }
            if (status == HttpRequestReader::Status::ready) {
                serve(m_reader.take());
                if (m_wait) return; // the rest waits until the poll is answered
            }
        }
    }

    // A client that writes a request's head and body apart holds the body
    // back until the head is acknowledged (Nagle), and a delayed
    // acknowledgement costs it some 40 ms per request: acknowledge a part
    // of a request at once.
    void acknowledgeNow()
    {
        // Linux does not keep this option set, so it is set again after each incomplete part. A
        // failure costs only the delay, so the result is ignored.
        const int one = 1;
        ::setsockopt(int(m_socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    }

    // Closes the connection after the answer, because after a request that could not be read whole
    // the start of the next one is unknown.
    void refuse(int status)
    {
        const QByteArray body = "{\"error\":{\"code\":12,\"message\":\"The request was refused.\"}}";
        send(httpResponse(status, "application/json", body, false), false);
    }

    void serve(const HttpRequest &request)
    {
        m_busy = true;
        const bool keepAlive = request.keepAlive;
        const auto user = ServerApi::authenticate(m_server.rules(), request);
        if (const auto *answer = std::get_if<ServerApi::Answer>(&user)) {
            respond(*answer, keepAlive);
            return;
        }
        const QString name = std::get<QString>(user);
        // Counted per key, and only after authentication, so keys the rules reject create no
        // bucket.
        const int retry = m_server.retryAfter(RecordRules::keyHash(request.header("authorization").mid(7).trimmed()));
        if (retry > 0) {
            respond(ServerApi::failure({RecordCode::requestRateLimited, u"Too many requests; try again later."_s,
                                        std::nullopt, retry}),
                    keepAlive);
            return;
        }
        auto outcome = ServerApi::handle(m_server.rules(), name, request, m_server.options().longPollMaxMs);
        if (auto *answer = std::get_if<ServerApi::Answer>(&outcome)) {
            respond(*answer, keepAlive);
            return;
        }
        m_wait = std::get<ServerApi::Wait>(outcome);
        m_waitKeepAlive = keepAlive;
        // Register before the first look. A commit in between then finds this connection in the
        // list; in the other order it would be missed until the next commit or the deadline.
        m_server.addWaiter(this);
        // Started before look(), which may answer at once and set the idle timeout; starting it
        // afterwards would overwrite that.
        m_timer.start(m_wait->timeoutMs);
        look();
    }

    void look()
    {
        // A queued look can arrive after the poll has been answered.
        if (!m_wait) return;
        bool changed = false;
        try {
            changed = m_server.rules().hasChanges(m_wait->user, m_wait->scope, m_wait->token);
        } catch (const RecordFailure &f) {
            endWait(ServerApi::failure(f.problem()));
            return;
        } catch (const Error &) {
            endWait(ServerApi::failure({RecordCode::internalError, u"The sync server could not answer."_s, std::nullopt, 0}));
            return;
        }
        if (changed) endWait(ServerApi::waited(true));
    }

    void endWait(const ServerApi::Answer &answer)
    {
        // The wait must be cleared before responding: send() restarts the timer, and onTimeout()
        // would otherwise take the idle timeout for the end of a poll.
        m_server.removeWaiter(this);
        m_wait.reset();
        respond(answer, m_waitKeepAlive);
    }

    void respond(const ServerApi::Answer &answer, bool keepAlive)
    {
        send(httpResponse(answer.status, answer.contentType, answer.body, keepAlive, answer.headers), keepAlive);
    }

    void send(const QByteArray &bytes, bool keepAlive)
    {
        m_busy = false;
        m_socket->write(bytes);
        if (!keepAlive) {
            // Nothing more is read: a refused body stays unread.
            m_closing = true;
            // Gives the peer five seconds to take the rest, after which onTimeout() aborts the
            // connection.
            m_timer.start(5000);
            if (m_socket->bytesToWrite() == 0) m_socket->disconnectFromHost();
            return;
        }
        m_timer.start(m_server.options().idleTimeoutMs);
        // Queued, not called directly, because send() may itself be running inside the loop of
        // readMore().
        if (m_socket->bytesAvailable() > 0) QMetaObject::invokeMethod(this, [this] { readMore(); }, Qt::QueuedConnection);
    }

    // The timer does not say which deadline passed; the state does. An open poll gets {"changed":
    // false}, a half-received request gets 408, and everything else is closed.
    void onTimeout()
    {
        if (m_wait) {
            endWait(ServerApi::waited(false));
            return;
        }
        // Idle, a request that does not arrive whole in time, or a closing
        // peer that does not read: cut off.
        if (m_reader.started() && !m_closing) {
            refuse(408);
            return;
        }
        close();
    }

    void close()
    {
        // abort() can emit disconnected, which calls close() again, so the flag is set before it.
        // deleteLater() is needed because this may run inside a signal from the connection's own
        // socket or timer.
        if (m_closed) return;
        m_closed = true;
        m_server.removeWaiter(this);
        m_wait.reset();
        m_socket->abort();
        deleteLater();
    }

    SyncServer &m_server;
    QTcpSocket *m_socket;
    HttpRequestReader m_reader;
    // One single-shot timer serves the idle, request, poll and closing deadlines; each start()
    // replaces the one before.
    QTimer m_timer;
    std::optional<ServerApi::Wait> m_wait;
    bool m_waitKeepAlive = true;
    bool m_lookPending = false;
    bool m_busy = false;
    // Closing means that the last answer is still going out and nothing more is read; closed means
    // that only the deletion is left.
    bool m_closing = false;
    bool m_closed = false;
};

SyncServer::SyncServer(std::shared_ptr<RecordRules> rules, SyncServerOptions options)
    : m_rules(std::move(rules)), m_options(std::move(options))
{
    m_rules->setCommitHook([this](const QList<ZoneId> &) { wakeWaiters(); });
    // At least one worker is made even for a thread count of 0, since incomingConnection() divides
    // by the number of contexts.
    for (int i = 0; i < std::max(1, m_options.threads); ++i) {
        auto *thread = new QThread;
        // Lives on the worker thread, so that calls posted to it run there, and becomes the parent
        // of that thread's connections.
        auto *context = new QObject;
        context->moveToThread(thread);
        thread->start();
        m_threads.append(thread);
        m_contexts.append(context);
    }
}

// Connections refer to the server and call removeWaiter() when destroyed, so they must go before
// its members do. They are deleted on their own threads by a blocking call; running this
// destructor on a worker thread would therefore deadlock.
SyncServer::~SyncServer()
{
    close();
    m_rules->setCommitHook({});
    for (qsizetype i = 0; i < m_threads.size(); ++i) {
        // Connections are the contexts' children's siblings on that thread:
        // the thread's end deletes what is left with deleteLater.
        QMetaObject::invokeMethod(m_contexts[i], [context = m_contexts[i]] {
            for (QObject *child : context->children()) delete child;
            delete context;
        }, Qt::BlockingQueuedConnection);
        m_threads[i]->quit();
        m_threads[i]->wait();
        delete m_threads[i];
    }
}

bool SyncServer::start(QString *error)
{
    // TLS needs both certificate and key; with just one of them the server counts as unencrypted
    // and is held to loopback.
    const bool tls = !m_options.certificate.isNull() && !m_options.privateKey.isNull();
    if (!tls && !m_options.address.isLoopback()) {
        if (error) *error = u"Without --cert and --key the server listens on a loopback address only."_s;
        return false;
    }
    if (!listen(m_options.address, m_options.port)) {
        if (error) *error = errorString();
        return false;
    }
    return true;
}

void SyncServer::incomingConnection(qintptr descriptor)
{
    // Workers take turns: with four of them, the fifth connection shares a thread with the first.
    QObject *context = m_contexts[m_next++ % m_contexts.size()];
    const bool tls = !m_options.certificate.isNull() && !m_options.privateKey.isNull();
    // The socket is created inside the posted call because a QObject belongs to the thread that
    // creates it.
    QMetaObject::invokeMethod(context, [this, context, descriptor, tls] {
        QTcpSocket *socket = nullptr;
        if (tls) {
            auto *ssl = new QSslSocket;
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setLocalCertificate(m_options.certificate);
            configuration.setPrivateKey(m_options.privateKey);
            configuration.setProtocol(QSsl::TlsV1_2OrLater);
            configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // clients prove themselves by key
            ssl->setSslConfiguration(configuration);
            socket = ssl;
        } else {
            socket = new QTcpSocket;
        }
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto *connection = new ServerConnection(*this, socket);
        connection->setParent(context);
        // Started last, when the descriptor is set and the connection already listens to the
        // socket's signals.
        if (auto *ssl = qobject_cast<QSslSocket *>(socket)) ssl->startServerEncryption();
    }, Qt::QueuedConnection);
}

void SyncServer::addWaiter(ServerConnection *connection)
{
    std::lock_guard guard(m_waitLock);
    if (!m_waiters.contains(connection)) m_waiters.append(connection);
}

void SyncServer::removeWaiter(ServerConnection *connection)
{
    std::lock_guard guard(m_waitLock);
    m_waiters.removeAll(connection);
}

void SyncServer::wakeWaiters()
{
    // Calls are only posted under the lock. A direct wake-up would run on the committing thread,
    // and a look that ends a poll takes this same lock in removeWaiter().
    std::lock_guard guard(m_waitLock);
    for (ServerConnection *connection : m_waiters) {
        // Posted to the connection's own thread; a connection removes
        // itself under this lock before it goes, so none is gone here.
        QMetaObject::invokeMethod(connection, [connection] { connection->wake(); }, Qt::QueuedConnection);
    }
}

// A token bucket per key: returns 0 and takes one token when the request may proceed, otherwise
// the whole seconds to wait. A key seen for the first time starts with a full bucket.
int SyncServer::retryAfter(const QByteArray &keyHash)
{
    std::lock_guard guard(m_rateLock);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    auto it = m_buckets.find(keyHash);
    if (it == m_buckets.end()) it = m_buckets.insert(keyHash, {m_options.requestBurst, now});
    // At 5 requests per second, 400 ms add 2 tokens, never beyond requestBurst. Fractions are
    // kept, so short gaps count too.
    it->tokens = std::min(m_options.requestBurst, it->tokens + double(now - it->lastMs) / 1000.0 * m_options.requestsPerSecond);
    // Moved forward on refusal as well, or the same time would be credited twice.
    it->lastMs = now;
    if (it->tokens >= 1) {
        it->tokens -= 1;
        return 0;
    }
    // With 0.25 tokens left and 0.5 requests per second, 0.75 / 0.5 = 1.5 is rounded up to 2
    // seconds.
    return std::max(1, int(std::ceil((1 - it->tokens) / m_options.requestsPerSecond)));
}

} // namespace wenk

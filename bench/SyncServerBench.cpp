// wenk-sync-server on 127.0.0.1 over a durable SQLite store (or, with
// WENK_BENCH_POSTGRES set to a libpq connection, a PostgreSQL database, where
// each run has users of its own; 3,000 saves/s one per request): conditional
// saves of corpus notes, one per request by 4 users on 4 server threads
// (target 2,000 saves/s) and by 16 users on 16 threads (8,000/s), and in
// batches of 250 (15,000/s); a changes page of 250 corpus notes from request
// to decoded page (under 20 ms); a long poll's wake-up after a commit
// (under 50 ms).
#include "Corpus.h"
#include "ThreadedSyncServer.h"

#include "Cloud/HttpCkService.h"
#include "Records/RecordWire.h"
#include "PostgresRecordStore.h"
#include "Records/SqliteRecordStore.h"
#include "SyncServer.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUuid>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

const ZoneId own{u"WenkZone"_s, currentUserOwner};

const QList<QString> &corpusTexts()
{
    static const QList<QString> texts = [] {
        QList<QString> list;
        for (const QString &path : bench::corpusNoteFiles(bench::cachedCorpus(10000))) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(path));
            const QByteArray bytes = file.readAll();
            if (bytes.size() < 200 * 1024) list.append(QString::fromUtf8(bytes)); // the 1 MB notes travel as assets
        }
        return list;
    }();
    return texts;
}

ServerRecord noteRecord(int i)
{
    const QString &text = corpusTexts()[i % corpusTexts().size()];
    ServerRecord record{u"Note:%1"_s.arg(i), u"Note"_s, {}, {}, {}};
    record.fields.insert(u"relPath"_s, RecordValue::string(u"note %1.md"_s.arg(i)));
    record.fields.insert(u"modifiedAt"_s, RecordValue::date(QDateTime::fromSecsSinceEpoch(1700000000 + i, Qt::UTC)));
    record.fields.insert(u"isTrashed"_s, RecordValue::boolean(false));
    record.encrypted.insert(u"title"_s, RecordValue::string(text.section(u'\n', 0, 0).left(120)));
    record.encrypted.insert(u"body"_s, RecordValue::string(text));
    return record;
}

// A server with its store in a fresh folder, accepting on its own thread.
class Server {
public:
    explicit Server(int threads)
    {
        const QByteArray key = loadOrCreateKeyFile(m_dir.filePath(u"server.key"_s));
        const QString postgres = qEnvironmentVariable("WENK_BENCH_POSTGRES");
        if (!postgres.isEmpty()) {
            m_rules = std::make_shared<RecordRules>(PostgresRecordStore::open(postgres, key));
        } else {
            m_rules = std::make_shared<RecordRules>(SqliteRecordStore::open(
                m_dir.filePath(u"records.sqlite"_s), key, qEnvironmentVariableIsEmpty("WENK_BENCH_NOT_DURABLE")));
        }
        SyncServerOptions options;
        options.threads = threads;
        m_server = std::make_unique<bench::ThreadedSyncServer>(m_rules, options);
    }

    RecordRules &rules() { return *m_rules; }

    quint16 port() const { return m_server->port(); }
    // A user with its zone; the device key.
    QByteArray rawUser(const QString &given)
    {
        const QString name = m_run + given;
        const QString key = m_rules->addUser(name);
        m_rules->saveZones(name, {own});
        return key.toLatin1();
    }

    // The name a user of this run has in the store.
    QString name(const QString &given) const { return m_run + given; }

    std::shared_ptr<HttpCkService> user(const QString &given)
    {
        const QString key = m_rules->addUser(m_run + given);
        auto service = std::make_shared<HttpCkService>(QUrl(u"http://127.0.0.1:%1"_s.arg(m_server->port())), key.toLatin1());
        service->saveZones({own});
        return service;
    }

private:
    QTemporaryDir m_dir;
    // Users of each run are new, also in a database that outlives the run.
    QString m_run = QUuid::createUuid().toString(QUuid::Id128).left(8) + u'-';
    std::shared_ptr<RecordRules> m_rules;
    std::unique_ptr<bench::ThreadedSyncServer> m_server;
};

// A lean keep-alive HTTP client on a blocking socket, so the figures are the
// server's and not a client library's (the app's client costs about 1.5 ms
// of CPU a request, see accountRequest).
class RawClient {
public:
    RawClient(quint16 port, QByteArray key) : m_key(std::move(key))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) qFatal("connect");
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~RawClient() { ::close(m_fd); }

    // The answer's body; status in `status`.
    QByteArray post(const QByteArray &path, const QByteArray &body, int *status = nullptr)
    {
        const QByteArray request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + m_key
                                   + "\r\nContent-Type: application/json\r\nContent-Length: "
                                   + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        for (qsizetype sent = 0; sent < request.size();) {
            const ssize_t n = ::send(m_fd, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
            if (n <= 0) qFatal("send");
            sent += n;
        }
        for (;;) {
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end >= 0) {
                const qsizetype at = m_buffer.indexOf("Content-Length: ");
                const qint64 length = m_buffer.mid(at + 16, m_buffer.indexOf("\r\n", at) - at - 16).toLongLong();
                if (m_buffer.size() >= end + 4 + length) {
                    if (status) *status = m_buffer.mid(9, 3).toInt();
                    QByteArray answer = m_buffer.mid(end + 4, length);
                    m_buffer.remove(0, end + 4 + length);
                    return answer;
                }
            }
            char chunk[65536];
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0) qFatal("recv");
            m_buffer.append(chunk, n);
        }
    }

private:
    int m_fd = -1;
    QByteArray m_key;
    QByteArray m_buffer;
};

QByteArray modifyBody(const QList<RecordSave> &saves)
{
    return QJsonDocument(QJsonObject{{u"scope"_s, u"private"_s}, {u"saves"_s, RecordWire::saves(saves)}})
        .toJson(QJsonDocument::Compact);
}

// Each of `users` clients on its own thread saves `saves` new notes, `batch`
// per request; the whole run's saves per second.
void saves(benchmark::State &state)
{
    const int users = int(state.range(0)), batch = int(state.range(1)), perUser = 2500;
    corpusTexts();
    for (auto _ : state) {
        Server server(users <= 4 ? 4 : users);
        std::vector<QByteArray> keys;
        for (int u = 0; u < users; ++u) keys.push_back(server.rawUser(u"user%1"_s.arg(u)));
        // The bodies are made before the clock starts: the client's JSON is not the server's cost.
        std::vector<std::vector<QByteArray>> bodies(users);
        for (int u = 0; u < users; ++u)
            for (int i = 0; i < perUser; i += batch) {
                QList<RecordSave> list;
                for (int j = i; j < std::min(perUser, i + batch); ++j) list.append({own, noteRecord(u * perUser + j)});
                bodies[u].push_back(modifyBody(list));
            }
        std::atomic<int> failed = 0;
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> clients;
        for (int u = 0; u < users; ++u)
            clients.emplace_back([&, u] {
                RawClient client(server.port(), keys[u]);
                for (const QByteArray &body : bodies[u]) {
                    int status = 0;
                    const QByteArray answer = client.post("/v1/records/modify", body, &status);
                    if (status != 200 || answer.contains("\"error\"")) ++failed;
                }
            });
        for (auto &client : clients) client.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        state.counters["saves_per_s"] = double(users * perUser) / seconds;
        state.counters["failed"] = failed.load();
    }
}
BENCHMARK(saves)->Args({4, 1})->Args({16, 1})->Args({4, 250})->Args({16, 250})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A page of 250 corpus notes, from the request to the decoded page.
void changesPage(benchmark::State &state)
{
    Server server(4);
    auto service = server.user(u"reader"_s);
    QList<RecordSave> list;
    for (int i = 0; i < 250; ++i) list.append({own, noteRecord(i)});
    service->modify(RecordScope::Private, list, {}, SavePolicy::IfServerRecordUnchanged);
    for (auto _ : state) {
        const ChangesPage page = service->changes(RecordScope::Private, {}, 250);
        if (page.changes.size() != 250) state.SkipWithError("short page");
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(changesPage)->Unit(benchmark::kMillisecond);

// One request that reads nothing but the key: what the HTTP path costs.
void accountRequest(benchmark::State &state)
{
    Server server(4);
    auto service = server.user(u"probe"_s);
    for (auto _ : state) benchmark::DoNotOptimize(service->userName());
}
BENCHMARK(accountRequest)->Unit(benchmark::kMicrosecond);

// From the start of a commit (made in the server's process, durable) to
// the return of a long poll waiting for it: the commit's own time and the
// wake-up together.
void longPollWake(benchmark::State &state)
{
    Server server(4);
    auto waiter = server.user(u"waiter"_s);
    QByteArray token = waiter->changes(RecordScope::Private, {}, 250).token;
    int i = 0;
    for (auto _ : state) {
        std::atomic<std::chrono::steady_clock::rep> started{0};
        std::thread writer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            started = std::chrono::steady_clock::now().time_since_epoch().count();
            server.rules().modify(server.name(u"waiter"_s), RecordScope::Private, {{own, noteRecord(100000 + i)}}, {});
        });
        const bool changed = waiter->waitForChanges(RecordScope::Private, token, 10000);
        const auto woke = std::chrono::steady_clock::now().time_since_epoch().count();
        writer.join();
        if (!changed) state.SkipWithError("no wake-up");
        state.SetIterationTime(double(woke - started.load()) / 1e9);
        token = waiter->changes(RecordScope::Private, token, 250).token;
        ++i;
    }
}
BENCHMARK(longPollWake)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

/*
 * Turns calls about zones, records, assets and shares into HTTP requests to the sync server, and
 * its answers into typed values. Calls with a JSON body mostly go through post, which checks that
 * a JSON object came back; the rest use request directly. There the calling thread blocks in a
 * local event loop until the answer is complete, and failures of connection, size or status become
 * RecordFailure. Network managers are kept per thread, while certificates from refused connections
 * sit in one process-wide table under a lock, so that refusedCertificate can hand them out after a
 * call has failed.
 */
#include "Cloud/HttpCkService.h"

#include "Records/RecordWire.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

#include <map>
#include <mutex>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

// The largest answer taken: a page of records or one asset.
constexpr qint64 maxAnswerBytes = (256ll << 20) + (1 << 20);

// A thread's managers, freed with the thread. A thread that ends after the
// application object went (an engine's, freed with the last of the queued
// events that held it) leaves them to the process's end: freeing one then
// closes its connections on the manager's own thread while the network
// module's statics are being destroyed, and that crashed now and then.
struct ThreadManagers {
    std::map<QByteArray, std::unique_ptr<QNetworkAccessManager>> byTrust;
    ThreadManagers() = default;
    ThreadManagers(const ThreadManagers &) = delete;
    ThreadManagers &operator=(const ThreadManagers &) = delete;
    ~ThreadManagers()
    {
        if (QCoreApplication::instance() && !QCoreApplication::closingDown()) return;
        for (auto &entry : byTrust) (void)entry.second.release();
    }
};

// One manager per thread and set of trusted certificates: a manager keeps
// its connections, and one made under other trust must not be reused.
QNetworkAccessManager &manager(const QList<QSslCertificate> &trusted)
{
    thread_local ThreadManagers managers;
    // The key joins the SHA-256 digests in list order: no certificates give the empty key, the
    // manager for default trust, and two give 64 bytes. The same certificates in another order get
    // a manager of their own.
    QByteArray key;
    for (const QSslCertificate &certificate : trusted) key += certificate.digest(QCryptographicHash::Sha256);
    auto &own = managers.byTrust[key];
    if (!own) own = std::make_unique<QNetworkAccessManager>();
    return *own;
}

// The certificates servers showed in refused connections, by address.
std::mutex refusedLock;
// Hold refusedLock for as long as the returned reference is in use; the table is shared by all
// threads.
QHash<QString, QSslCertificate> &refused()
{
    static QHash<QString, QSslCertificate> certificates;
    return certificates;
}

QString serverOf(const QUrl &server)
{
    return server.host().toLower() + u':' + QString::number(server.port(443));
}

} // namespace

// Gives a null certificate when no refusal was recorded for this host and port. The path of the
// address plays no part.
QSslCertificate HttpCkService::refusedCertificate(const QUrl &server)
{
    const std::lock_guard guard(refusedLock);
    return refused().value(serverOf(server));
}

// The 32 digest bytes become 64 upper-case hex digits with a colon between bytes, 95 characters in
// all.
QString HttpCkService::fingerprint(const QSslCertificate &certificate)
{
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

bool HttpCkService::isAllowedAddress(const QUrl &server)
{
    if (!server.isValid() || server.host().isEmpty()) return false;
    if (server.scheme() == u"https"_s) return true;
    if (server.scheme() != u"http"_s) return false;
    const QString host = server.host();
    return host == u"localhost"_s || QHostAddress(host).isLoopback();
}

// Throws for an address that isn't allowed, so request can rely on m_server having a host and an
// accepted scheme.
HttpCkService::HttpCkService(const QUrl &server, QByteArray deviceKey, QList<QSslCertificate> caCertificates)
    : m_server(server), m_key(std::move(deviceKey)), m_ca(std::move(caCertificates))
{
    if (!isAllowedAddress(server))
        throw RecordFailure(RecordCode::invalidArguments,
                            u"The sync server's address must start with https:// (http:// only on this computer)."_s);
}

// Returns the body of a 2xx answer and throws RecordFailure otherwise. Events of the calling
// thread keep running while it waits, so other code on that thread can be entered before it
// returns.
QByteArray HttpCkService::request(const QByteArray &method, const QString &path, const QByteArray &body,
                                  const QByteArray &contentType, int timeoutMs)
{
    QUrl url = m_server;
    // Drops one trailing slash of the base path, as the paths passed in start with their own:
    // /sync/ and /v1/wait give /sync/v1/wait.
    url.setPath(url.path(QUrl::FullyDecoded).chopped(url.path().endsWith(u'/') ? 1 : 0) + path);
    QNetworkRequest request(url);
    // This policy refuses a redirect from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    // Counts time without any transferred bytes, not the whole duration: a large asset may take
    // longer than the limit as long as data keeps moving.
    request.setTransferTimeout(timeoutMs);
    request.setRawHeader("Authorization", "Bearer " + m_key);
    // A GET without a body carries no content type; an empty PUT or POST still does.
    if (!body.isEmpty() || method != "GET") request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    if (!m_ca.isEmpty()) {
        // The confirmed certificate alone: a server it doesn't name is refused.
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setCaCertificates(m_ca);
        request.setSslConfiguration(ssl);
    }
    QNetworkReply *reply = manager(m_ca).sendCustomRequest(request, method, body);
    QEventLoop loop;
    // The loop is the context object of these connections, so they end with it, and no lambda can
    // touch this call's locals after it returns.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Never ignored: only kept for the user to check.
    QSslCertificate shown;
    // Since ignoreSslErrors is not called, the handshake still fails after this. The peer
    // certificate is preferred; if it is null, the first certificate named by an error is taken.
    QObject::connect(reply, &QNetworkReply::sslErrors, &loop, [&](const QList<QSslError> &errors) {
        shown = reply->sslConfiguration().peerCertificate();
        for (const QSslError &error : errors)
            if (shown.isNull() && !error.certificate().isNull()) shown = error.certificate();
    });
    bool tooLarge = false;
    const auto refuseBeyond = [&](qint64 bytes) {
        if (bytes <= maxAnswerBytes || tooLarge) return;
        // Set before abort, which emits signals of its own: a nested call then returns at once,
        // and the code below can tell this abort from a network failure.
        tooLarge = true;
        reply->abort();
    };
    // A missing Content-Length reads as 0 and passes here.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop,
                     [&] { refuseBeyond(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong()); });
    // An answer without a length is cut off once it passes the bound too.
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64) { refuseBeyond(received); });
    // A reply that has already finished won't emit finished again, and the loop would never quit.
    if (!reply->isFinished()) loop.exec();
    // Catches a body that arrived without the loop having run.
    refuseBeyond(reply->bytesAvailable());
    // Stays 0 when no HTTP answer arrived at all.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Exactly what arrived: reading up to the bound would make (and map
    // in) a buffer of the whole bound for every answer.
    const QByteArray answer = tooLarge ? QByteArray() : reply->read(reply->bytesAvailable());
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    reply->deleteLater();
    // Must come before the checks below: the abort leaves an error and an empty answer, which
    // would otherwise be reported as an unreachable server.
    if (tooLarge) throw RecordFailure(RecordCode::limitExceeded, u"The sync server's answer is too large."_s);
    if (error == QNetworkReply::SslHandshakeFailedError && !shown.isNull()) {
        {
            const std::lock_guard guard(refusedLock);
            // The url differs from m_server in its path alone, so refusedCertificate finds this
            // entry by the service's own address. A later refusal replaces an earlier one.
            refused().insert(serverOf(url), shown);
        }
        throw RecordFailure(certificateRefused, u"The sync server's certificate is not trusted: "_s + errorText);
    }
    // Qt reports 4xx and 5xx as errors too, so an error with a body goes on to be read as the
    // server's own problem. A 404 with a JSON body passes; a 502 with an empty one ends here.
    if (status == 0 || (error != QNetworkReply::NoError && answer.isEmpty()))
        throw RecordFailure(3, u"The sync server could not be reached: "_s + errorText);
    if (status >= 200 && status < 300) return answer;
    // A body that isn't JSON gives an undefined value here. Without a readable problem, the status
    // goes into the message instead.
    const auto problem = RecordWire::problem(QJsonDocument::fromJson(answer).object().value(u"error"_s));
    if (problem) throw RecordFailure(*problem);
    throw RecordFailure(RecordCode::internalError, u"The sync server answered %1."_s.arg(status));
}

QJsonObject HttpCkService::post(const QString &path, const QJsonObject &body, int timeoutMs)
{
    return post(path, QJsonDocument(body).toJson(QJsonDocument::Compact), timeoutMs);
}

// Anything but a JSON object is a failure, even an empty 2xx body. Calls that ignore the result,
// such as saveZones, therefore still throw on one.
QJsonObject HttpCkService::post(const QString &path, const QByteArray &body, int timeoutMs)
{
    const QByteArray answer = request("POST", path, body, "application/json", timeoutMs);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(answer, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw RecordFailure(RecordCode::internalError, u"The sync server's answer could not be read."_s);
    return document.object();
}

namespace {
// For answers that arrived but lack what the call needs. Being noreturn, it lets callers
// dereference their optional right after the check.
[[noreturn]] void unreadable()
{
    throw RecordFailure(RecordCode::internalError, u"The sync server's answer could not be read."_s);
}
} // namespace

QString HttpCkService::userName()
{
    // Text that isn't JSON becomes an empty object, so the check on the user has to catch that
    // case as well.
    const QJsonObject object = QJsonDocument::fromJson(request("GET", u"/v1/account"_s, {})).object();
    const auto user = RecordWire::text(object, u"user"_s, 255);
    if (!user) unreadable();
    return *user;
}

void HttpCkService::saveZones(const QList<ZoneId> &zones)
{
    post(u"/v1/zones/save"_s, {{u"zones"_s, RecordWire::zones(zones)}});
}

void HttpCkService::deleteZones(const QList<ZoneId> &zones, const QString &reason)
{
    post(u"/v1/zones/delete"_s, {{u"zones"_s, RecordWire::zones(zones)}, {u"reason"_s, reason}});
}

ModifyResult HttpCkService::modify(RecordScope scope, const QList<RecordSave> &saves,
                                   const QList<RecordDeletion> &deletions, SavePolicy policy)
{
    const auto result = RecordWire::modifyResult(
        post(u"/v1/records/modify"_s, RecordWire::modifyRequest(scope, policy, saves, deletions)));
    if (!result) unreadable();
    return *result;
}

// An answer without a record reaches fromJson as an empty object, not as a separate case.
ServerRecord HttpCkService::record(RecordScope scope, const ZoneId &zone, const QString &name)
{
    const auto record = ServerRecord::fromJson(
        post(u"/v1/records/get"_s, {{u"scope"_s, RecordWire::scope(scope)}, {u"zone"_s, RecordWire::zone(zone)}, {u"name"_s, name}})
            .value(u"record"_s)
            .toObject());
    if (!record) unreadable();
    return *record;
}

ChangesPage HttpCkService::changes(RecordScope scope, const QByteArray &token, int limit)
{
    // A page of records: read straight from the answer's text.
    const QJsonObject body{{u"scope"_s, RecordWire::scope(scope)}, {u"token"_s, QString::fromLatin1(token)}, {u"limit"_s, limit}};
    // The answer's bytes live until the end of this statement, so the page must not keep views
    // into them.
    const auto page = RecordWire::changesPage(QByteArrayView(
        request("POST", u"/v1/changes"_s, QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json", 60000)));
    if (!page) unreadable();
    return *page;
}

// Blocks the calling thread for as long as the server holds the request open. An answer without a
// boolean "changed" counts as no change.
bool HttpCkService::waitForChanges(RecordScope scope, const QByteArray &token, int timeoutMs)
{
    // The local limit is 15 s longer than the wait asked of the server, so that its answer comes
    // before the transfer is given up: a wait of 30000 ms allows 45000.
    const QJsonObject answer = post(
        u"/v1/wait"_s,
        {{u"scope"_s, RecordWire::scope(scope)}, {u"token"_s, QString::fromLatin1(token)}, {u"timeoutMs"_s, timeoutMs}},
        timeoutMs + 15000);
    return answer.value(u"changed"_s).toBool();
}

QString HttpCkService::putAsset(const QByteArray &bytes)
{
    const QJsonObject object =
        QJsonDocument::fromJson(request("PUT", u"/v1/assets"_s, bytes, "application/octet-stream", 300000)).object();
    const auto digest = RecordWire::text(object, u"digest"_s, 64);
    // The server must name the digest computed here from the same bytes; otherwise the upload
    // counts as failed.
    if (!digest || *digest != RecordNames::digest(bytes)) unreadable();
    return *digest;
}

QByteArray HttpCkService::asset(const QString &digest)
{
    // Checked before the digest becomes part of the URL's path; a malformed one fails without a
    // request.
    if (!RecordNames::isDigest(digest)) throw RecordFailure(RecordCode::unknownItem, u"No such asset."_s);
    QByteArray bytes = request("GET", u"/v1/assets/"_s + digest, {}, {}, 300000);
    // What comes back must be what was asked for.
    if (RecordNames::digest(bytes) != digest) unreadable();
    return bytes;
}

ServerRecord HttpCkService::createShare(const ZoneId &zone, const QString &title)
{
    const auto share = ServerRecord::fromJson(
        post(u"/v1/shares/create"_s, {{u"zone"_s, RecordWire::zone(zone)}, {u"title"_s, title}}).value(u"share"_s).toObject());
    if (!share) unreadable();
    return *share;
}

std::optional<ServerRecord> HttpCkService::share(RecordScope scope, const ZoneId &zone)
{
    const QJsonObject answer = post(u"/v1/shares/get"_s, {{u"scope"_s, RecordWire::scope(scope)}, {u"zone"_s, RecordWire::zone(zone)}});
    // Only an absent key means that there is no share. A key that is present but null goes on to
    // fromJson as an empty object.
    if (!answer.contains(u"share"_s)) return std::nullopt;
    const auto share = ServerRecord::fromJson(answer.value(u"share"_s).toObject());
    if (!share) unreadable();
    return share;
}

QString HttpCkService::invite(const ZoneId &zone, const QString &user, bool readWrite)
{
    const auto address = RecordWire::text(
        post(u"/v1/shares/invite"_s, {{u"zone"_s, RecordWire::zone(zone)}, {u"user"_s, user}, {u"readWrite"_s, readWrite}}),
        u"address"_s, 2048);
    if (!address) unreadable();
    return *address;
}

ShareMetadata HttpCkService::shareMetadata(const QString &address)
{
    const auto metadata = RecordWire::shareMetadata(post(u"/v1/shares/metadata"_s, {{u"address"_s, address}}));
    if (!metadata) unreadable();
    return *metadata;
}

ZoneId HttpCkService::accept(const QString &address)
{
    // Given a JSON value, RecordWire::zone reads a zone; given a ZoneId, as in the other calls, it
    // writes one.
    const auto zone = RecordWire::zone(post(u"/v1/shares/accept"_s, {{u"address"_s, address}}).value(u"zone"_s));
    if (!zone) unreadable();
    return *zone;
}

// As in the calls below, the answer's content is dropped: returning normally means a 2xx status
// and a JSON object.
void HttpCkService::leave(const ZoneId &zone)
{
    post(u"/v1/shares/leave"_s, {{u"zone"_s, RecordWire::zone(zone)}});
}

void HttpCkService::stopSharing(const ZoneId &zone)
{
    post(u"/v1/shares/stop"_s, {{u"zone"_s, RecordWire::zone(zone)}});
}

void HttpCkService::removeParticipant(const ZoneId &zone, const QString &user)
{
    post(u"/v1/shares/remove"_s, {{u"zone"_s, RecordWire::zone(zone)}, {u"user"_s, user}});
}

// The flag is sent either way, so taking write access away is an explicit false and not a missing
// field.
void HttpCkService::setParticipantPermission(const ZoneId &zone, const QString &user, bool readWrite)
{
    post(u"/v1/shares/permission"_s,
         {{u"zone"_s, RecordWire::zone(zone)}, {u"user"_s, user}, {u"readWrite"_s, readWrite}});
}

} // namespace wenk

#pragma once

#include "Cloud/CkService.h"

#include <QList>
#include <QSslCertificate>
#include <QUrl>

namespace wenk {

// The record service of a wenk-sync-server, over HTTPS (plain HTTP only to
// a loopback address). Blocking calls, from any thread: each thread keeps
// its own connection. No certificate error is ever ignored; a redirect may
// never go to a less safe address. Failures: RecordFailure with the
// server's code, 3 (network) when it cannot be reached, or
// `certificateRefused` when its certificate is not trusted.
class HttpCkService : public CkService {
public:
    // `pinned`: the certificates the user confirmed for this server (a
    // household server's own); when there are any, they are the only ones
    // trusted, the system's included. Throws RecordFailure 12 for an
    // address that is neither https nor http on loopback.
    HttpCkService(const QUrl &server, QByteArray deviceKey, QList<QSslCertificate> pinned = {});

    // The code of a request refused because of the server's certificate:
    // none pinned and the system doesn't trust it, or it isn't the pinned one.
    static constexpr int certificateRefused = 1001;

    static bool isAllowedAddress(const QUrl &server);
    // The certificate the server last showed in a connection refused for
    // it (any thread), for the user to check and confirm; null when none.
    static QSslCertificate refusedCertificate(const QUrl &server);
    // "AB:CD:…": the SHA-256 digest of the certificate, as the sync server
    // prints it at start.
    static QString fingerprint(const QSslCertificate &certificate);

    QString userName() override;
    void saveZones(const QList<ZoneId> &zones) override;
    void deleteZones(const QList<ZoneId> &zones, const QString &reason) override;
    ModifyResult modify(RecordScope scope, const QList<RecordSave> &saves, const QList<RecordDeletion> &deletions,
                        SavePolicy policy) override;
    ServerRecord record(RecordScope scope, const ZoneId &zone, const QString &name) override;
    ChangesPage changes(RecordScope scope, const QByteArray &token, int limit) override;
    bool waitForChanges(RecordScope scope, const QByteArray &token, int timeoutMs) override;
    QString putAsset(const QByteArray &bytes) override;
    QByteArray asset(const QString &digest) override;
    ServerRecord createShare(const ZoneId &zone, const QString &title) override;
    std::optional<ServerRecord> share(RecordScope scope, const ZoneId &zone) override;
    QString invite(const ZoneId &zone, const QString &user, bool readWrite) override;
    ShareMetadata shareMetadata(const QString &address) override;
    ZoneId accept(const QString &address) override;
    void leave(const ZoneId &zone) override;
    void removeParticipant(const ZoneId &zone, const QString &user) override;
    void setParticipantPermission(const ZoneId &zone, const QString &user, bool readWrite) override;
    void stopSharing(const ZoneId &zone) override;

    // One request: the answer's body, or RecordFailure.
    QByteArray request(const QByteArray &method, const QString &path, const QByteArray &body,
                       const QByteArray &contentType = "application/json", int timeoutMs = 60000);

private:
    QJsonObject post(const QString &path, const QJsonObject &body, int timeoutMs = 60000);
    // A body already written as JSON text.
    QJsonObject post(const QString &path, const QByteArray &body, int timeoutMs = 60000);

    QUrl m_server;
    QByteArray m_key;
    QList<QSslCertificate> m_ca;
};

} // namespace wenk

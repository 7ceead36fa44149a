#pragma once

#include "Sync/SyncTransport.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

namespace wenk {

// A record server held in memory, for running the sync engine end to end
// without a service: any number of LoopbackTransports talk to one server,
// each one device of one user. It keeps the rules the engine depends on:
// stale change tags fail with serverRecordChanged, saves of records it no
// longer has with unknownItem, zones the user cannot see with zoneNotFound,
// read-only shares with permissionFailure. Its state only grows: zones and
// tombstones stay, sequence numbers only rise.
//
// One lock guards everything (and every transport's `reachable`), held by
// each operation from start to end, so calls of all transports run one at a
// time and each is atomic.
class LoopbackServer {
public:
    // A zone as the server keys it: owner and zone name.
    struct ZoneKey {
        QString owner;
        QString name;
        bool operator==(const ZoneKey &) const = default;
    };

    // A record, or a tombstone (no record), with the number of its last change.
    struct Entry {
        std::optional<SyncRecord> record;
        qint64 seq = 0;
    };

    // Gives `member` access (read-write or read-only) to `owner`'s zone
    // named by the part of `zone` before its last "|", and writes the zone's
    // share record (a fetching member reads its own permission in it). A key
    // without "|" (the default zone) does nothing.
    void share(const QString &zone, const QString &owner, const QString &member, bool readWrite);
    // Takes the access away; the share record stays as it was.
    void unshare(const QString &zone, const QString &owner, const QString &member);
    // The title that later share records of the zone carry.
    void setShareTitle(const QString &title, const QString &zone, const QString &owner);

    // Texts in the order zone lists and participants are sorted: by Unicode
    // scalar values of the canonically composed texts.
    static bool textBefore(const QString &a, const QString &b);

private:
    friend class LoopbackTransport;

    mutable std::mutex m_lock;
    QHash<ZoneKey, QHash<QString, Entry>> m_entries;
    // The owner of a zone is never listed; true for read-write.
    QHash<ZoneKey, QHash<QString, bool>> m_members;
    qint64 m_seq = 0;
    QHash<ZoneKey, QString> m_shareTitles;
};

size_t qHash(const LoopbackServer::ZoneKey &key, size_t seed = 0);

// One device of `user` on a LoopbackServer.
class LoopbackTransport : public SyncTransport {
public:
    // The change token: every change up to `seq` was delivered for the
    // zones in `zones` (those the user could see when the change set was
    // complete). A zone that became visible since is delivered from its
    // start; while its delivery spans pages, `positions` holds how far it
    // got, so every fetch moves forward. As bytes: a JSON object with
    // "seq", "zones" and, when any, "positions".
    struct Token {
        qint64 seq = 0;
        QStringList zones;
        QMap<QString, qint64> positions;

        QByteArray encoded() const;
        // Nothing for bytes that are no such object.
        static std::optional<Token> decode(const QByteArray &bytes);
        bool operator==(const Token &) const = default;
    };

    // `maxBatchSize` and `pageSize` at least 1.
    LoopbackTransport(std::shared_ptr<LoopbackServer> server, QString user, int maxBatchSize, int pageSize);

    int maxBatchSize() const override { return m_maxBatchSize; }
    // Throws SyncFailure: networkUnavailable while unreachable; `other` for
    // a batch over the limit or a zone key that is neither empty nor holds
    // "|" (nothing on the server changes then).
    SyncSendResult send(const QList<SyncRecord> &records, const QList<SyncDelete> &deletes) override;
    // Throws SyncFailure: networkUnavailable while unreachable. A token that
    // is no Token is read as a decimal sequence number (0 when it is none).
    SyncFetchResult fetch(const std::optional<QByteArray> &token) override;

    const QString &user() const { return m_user; }
    int pageSize() const { return m_pageSize; }
    bool reachable() const;
    void setReachable(bool reachable);
    // The calls that reached the server.
    int sendCalls() const { return m_sendCalls; }
    int fetchCalls() const { return m_fetchCalls; }

    // A zone key as this user spells it, and back: "" is the user's
    // "WenkZone", the owner "__defaultOwner__" the user.
    LoopbackServer::ZoneKey zoneKey(const QString &zone) const;
    QString zoneString(const LoopbackServer::ZoneKey &key) const;

    // Inspection, not part of the transport: the live record as stored (its
    // zone as its sender spelled it); the number of live records other than
    // share records in the zones the user sees; the live records of a zone
    // other than share records, whoever may see them.
    std::optional<SyncRecord> storedRecord(const QString &name, const QString &zone) const;
    qsizetype storedRecordCount() const;
    QList<SyncRecord> storedRecords(const QString &zone) const;

private:
    // Under the server's lock.
    bool canSee(const LoopbackServer::ZoneKey &key) const;
    std::optional<bool> memberAccess(const LoopbackServer::ZoneKey &key) const;

    std::shared_ptr<LoopbackServer> m_server;
    QString m_user;
    int m_maxBatchSize;
    int m_pageSize;
    bool m_reachable = true;
    std::atomic<int> m_sendCalls{0};
    std::atomic<int> m_fetchCalls{0};
};

} // namespace wenk

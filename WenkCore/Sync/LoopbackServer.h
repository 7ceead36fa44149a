#pragma once

#include "Records/RecordRules.h"
#include "Sync/SyncTransport.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

namespace wenk {

// A record server held in memory, for running the sync engine end to end
// without a service: any number of LoopbackTransports talk to one server,
// each one device of one user. Its state and rules are the record service's
// own (RecordRules over a store in memory): stale change tags fail with
// serverRecordChanged, saves of records it no longer has with unknownItem,
// zones the user cannot see with zoneNotFound, read-only shares with
// permissionFailure. A user's own zone is made by the first save into it;
// zones are never deleted here.
//
// One lock guards every call (and every transport's `reachable`), held by
// each operation from start to end, so calls of all transports run one at a
// time and each is atomic.
class LoopbackServer {
public:
    LoopbackServer();

    // Gives `member` access (read-write or read-only) to `owner`'s zone
    // named by the part of `zone` before its last "|": shares the zone
    // (making it when it is not there yet), invites the member and accepts
    // for them, all through the service's rules. A key without "|" (the
    // default zone) does nothing.
    void share(const QString &zone, const QString &owner, const QString &member, bool readWrite);
    // The member leaves the zone; nothing when they were no member.
    void unshare(const QString &zone, const QString &owner, const QString &member);
    // The title the zone's share record gets when the zone is first shared.
    void setShareTitle(const QString &title, const QString &zone, const QString &owner);

    // The rules the transports answer through, for inspection.
    RecordRules &rules() const { return *m_rules; }

    // Texts in the order participants are listed: by Unicode scalar values
    // of the canonically composed texts.
    static bool textBefore(const QString &a, const QString &b);

private:
    friend class LoopbackTransport;

    // Under the lock: the owner's zone exists (the service makes zones only
    // when asked); the user has an account (invitations go to accounts).
    void ensureZone(const QString &owner, const QString &name);
    void ensureUser(const QString &name);

    mutable std::mutex m_lock;
    std::shared_ptr<RecordRules> m_rules;
    // Zones made and users added so far (zones and users are never removed here).
    QSet<ZoneId> m_madeZones;
    QSet<QString> m_users;
    QHash<ZoneId, QString> m_shareTitles;
};

// One device of `user` on a LoopbackServer.
class LoopbackTransport : public SyncTransport {
public:
    // The change token: the service's tokens of the user's own zones and of
    // the zones shared with the user, each empty before its first page. As
    // bytes: a JSON object with "private" and "shared", each only when set.
    struct Token {
        QByteArray privateScope;
        QByteArray sharedScope;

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
    // Throws SyncFailure: networkUnavailable while unreachable. A token, or
    // a scope's token in it, that the service does not know reads from the
    // beginning.
    SyncFetchResult fetch(const std::optional<QByteArray> &token) override;
    // The members of the user's zone `droppedZone` join `keptZone` where
    // they are not in it yet, with the same permission (accepted for them,
    // as LoopbackServer::share does), and the dropped share ends. A share
    // already ended, or never made, is done. Throws SyncFailure:
    // networkUnavailable while unreachable.
    void releaseShare(const QString &droppedZone, const QString &keptZone, const QString &keptTitle) override;
    // Throws SyncFailure: networkUnavailable while unreachable.
    void endShare(const QString &zone) override;

    const QString &user() const { return m_user; }
    int pageSize() const { return m_pageSize; }
    bool reachable() const;
    void setReachable(bool reachable);
    // The calls that reached the server.
    int sendCalls() const { return m_sendCalls; }
    int fetchCalls() const { return m_fetchCalls; }

    // A zone key as this user spells it, and back: "" is the user's
    // "WenkZone", the owner "__defaultOwner__" (or the user's own name) the
    // user.
    ZoneId zoneId(const QString &zone) const;
    QString zoneString(const ZoneId &zone) const;

    // Inspection, not part of the transport: the live record as stored;
    // the number of live records other than share records in the zones the
    // user sees; the live records of a zone other than share records,
    // whoever may see them. Zones as this user spells them.
    std::optional<SyncRecord> storedRecord(const QString &name, const QString &zone) const;
    qsizetype storedRecordCount() const;
    QList<SyncRecord> storedRecords(const QString &zone) const;

private:
    // Under the server's lock.
    SyncRecord syncRecord(const ServerRecord &record, const QString &zone) const;
    QList<SyncRecord> liveRecords(const ZoneId &zone) const;
    bool fetchScope(RecordScope scope, QByteArray &token, int &room, SyncFetchResult &result) const;

    std::shared_ptr<LoopbackServer> m_server;
    QString m_user;
    int m_maxBatchSize;
    int m_pageSize;
    bool m_reachable = true;
    std::atomic<int> m_sendCalls{0};
    std::atomic<int> m_fetchCalls{0};
};

} // namespace wenk

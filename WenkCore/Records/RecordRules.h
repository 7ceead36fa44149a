#pragma once

#include "Platform/Error.h"
#include "Records/RecordStore.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The rules of the record service, kept once: the in-process service, the
// sync server and the tests' record server all answer through them.
namespace wenk {

// The service's error codes (the numbers the sync transport maps).
namespace RecordCode {
enum : int {
    internalError = 1,
    requestRateLimited = 7,
    notAuthenticated = 9,
    permissionFailure = 10,
    unknownItem = 11,
    invalidArguments = 12,
    serverRecordChanged = 14,
    serverRejectedRequest = 15,
    changeTokenExpired = 21,
    quotaExceeded = 25,
    zoneNotFound = 26,
    limitExceeded = 27,
};
}

// What went wrong with one record, or with a whole request: the code, a
// message, and for a changed record the server's current record.
struct RecordProblem {
    int code = RecordCode::internalError;
    QString message;
    std::optional<ServerRecord> serverRecord;
    int retryAfterSeconds = 0;
    bool operator==(const RecordProblem &) const = default;
};

// A whole request failed; nothing of it was kept.
class RecordFailure : public Error {
public:
    explicit RecordFailure(RecordProblem problem);
    RecordFailure(int code, const QString &message);
    const RecordProblem &problem() const { return m_problem; }
    int code() const { return m_problem.code; }

private:
    RecordProblem m_problem;
};

// The user's own zones (private) or the zones others share with the user.
enum class RecordScope { Private, Shared };
// Only if the server's record is unchanged (a compare-and-set on the change
// tag), or over whatever is there.
enum class SavePolicy { IfServerRecordUnchanged, AllKeys };

struct RecordLimits {
    int maxBatch = 400;                  // saves and deletions of one request
    qint64 maxRecordBytes = 1 << 20;     // a record's names and values
    qint64 maxAssetBytes = 256ll << 20;  // one asset
    int maxPage = 400;                   // changes of one page
    int maxZones = 1000;                 // zones one user owns
};

struct RecordSave {
    ZoneId zone;
    ServerRecord record; // its tag: the one the sender last saw (empty: new)
};
struct RecordDeletion {
    ZoneId zone;
    QString name;
    // The tag the sender last saw; empty: it saw no version; none: whatever
    // is there. Under IfServerRecordUnchanged a live record with another
    // tag stays, 14 with it: a deletion never erases a version its sender
    // did not see.
    std::optional<QString> tag = std::nullopt;
    bool operator==(const RecordDeletion &) const = default;
};
// One outcome per save and per deletion, in the request's order.
struct ModifyResult {
    QList<std::optional<ServerRecord>> saved; // the record as saved, or nothing when it failed
    QList<std::optional<RecordProblem>> saveProblems;
    QList<std::optional<RecordProblem>> deleteProblems;
};

struct RecordChange {
    ZoneId zone;
    QString name;
    QString type;
    std::optional<ServerRecord> record; // none: deleted
};
struct ZoneDeletion {
    ZoneId zone;
    QString reason; // "deleted", "purged", "encryptedDataReset"
    bool operator==(const ZoneDeletion &) const = default;
};
struct ChangesPage {
    QList<RecordChange> changes;
    QList<ZoneDeletion> deletedZones;
    QByteArray token;
    bool moreComing = false;
};

// A share as its members see it.
struct ShareParticipant {
    QString user;
    QString permission; // "readOnly", "readWrite"; the owner: "owner"
    QString status;     // "invited", "accepted"; the owner: "accepted"
    bool operator==(const ShareParticipant &) const = default;
};
struct ShareMetadata {
    ZoneId zone; // as the invited user names it
    QString title;
    QString permission;
    QString status;
};

// The name and type of the record that stands for a zone's share in the
// zone (it comes in the change feed like any record; only the share
// operations write it).
inline const QString shareRecordName = QStringLiteral("wenk.zoneShare");
inline const QString shareRecordType = QStringLiteral("wenk.share");

class RecordRules {
public:
    explicit RecordRules(std::shared_ptr<RecordStore> store, RecordLimits limits = {});

    const RecordLimits &limits() const { return m_limits; }
    RecordStore &store() const { return *m_store; }

    // Accounts. The device key is given once; only its hash is kept.
    static QByteArray keyHash(QByteArrayView key);
    // `email` (optional) lets others invite the user by it; it is kept in
    // lower case and names one user only. Throws RecordFailure 12 for a bad
    // or taken name or e-mail.
    QString addUser(const QString &name, std::optional<int> expiresDays = std::nullopt, qint64 quota = 0,
                    const QString &email = {});
    // The form an e-mail is kept and looked up in; empty when it is none.
    static QString normalizedEmail(const QString &email);
    // Throws RecordFailure 11 for an unknown user.
    void revokeUser(const QString &name);
    // The user of a device key. Throws RecordFailure 9 for a wrong, revoked
    // or expired key.
    QString authenticate(QByteArrayView key) const;

    // Zones of the private scope: made (saving an existing zone succeeds) and
    // deleted with a reason, which the change feed reports.
    void saveZones(const QString &user, const QList<ZoneId> &zones);
    void deleteZones(const QString &user, const QList<ZoneId> &zones, const QString &reason = QStringLiteral("deleted"));
    // The live zones the user sees in the scope.
    QList<ZoneId> zones(const QString &user, RecordScope scope) const;

    // Saves and deletes: one outcome each, kept in one transaction. Throws
    // RecordFailure 27 for a batch over the limit (nothing kept).
    ModifyResult modify(const QString &user, RecordScope scope, const QList<RecordSave> &saves,
                        const QList<RecordDeletion> &deletions, SavePolicy policy = SavePolicy::IfServerRecordUnchanged);
    // One live record. Throws RecordFailure 11 (no record) or 26 (no zone the user sees).
    ServerRecord record(const QString &user, RecordScope scope, const ZoneId &zone, const QString &name) const;

    // The changes after `token` (empty: from the beginning), at most `limit`
    // (up to the page limit). Throws RecordFailure 21 for a token that is
    // not one of this service's, or of another scope.
    ChangesPage changes(const QString &user, RecordScope scope, const QByteArray &token, int limit) const;
    // Whether a fetch after `token` would bring anything.
    bool hasChanges(const QString &user, RecordScope scope, const QByteArray &token) const;
    // Waits until hasChanges, or the time runs out; true when there are changes.
    bool waitForChanges(const QString &user, RecordScope scope, const QByteArray &token, int timeoutMs) const;
    // Wakes waiters; called after each commit here, and by whoever learns
    // of another process's commit.
    void wake();
    // Called after each commit that changed zones, with those zones.
    void setCommitHook(std::function<void(const QList<ZoneId> &)> hook);

    // Assets: stored by the SHA-256 of their bytes, which is returned. Throws
    // RecordFailure 27 for an asset over the limit, 25 over the quota.
    QString putAsset(const QString &user, const QByteArray &bytes);
    // Only for a user who sees a live record naming it; otherwise, like an
    // unknown asset, RecordFailure 11.
    QByteArray asset(const QString &user, const QString &digest) const;

    // Shares, each of a whole zone of the owner. createShare gives the share
    // record (an existing one unchanged).
    ServerRecord createShare(const QString &owner, const ZoneId &zone, const QString &title);
    std::optional<ServerRecord> share(const QString &user, RecordScope scope, const ZoneId &zone) const;
    // An invitation address for `invitee` (a user name, or a user's e-mail),
    // carrying a secret; only that user may read its metadata and accept it.
    // Inviting a participant again gives a new address and the new
    // permission. Throws RecordFailure 12 for an unknown user or the owner.
    QString invite(const QString &owner, const ZoneId &zone, const QString &invitee, bool readWrite);
    // The owner takes a participant (by user name) out of the share, or
    // changes what they may do. The removed user loses the zone as one who
    // left. Throws 10 for a member who is not the owner, 26 for a zone the
    // caller does not own, 11 for one who is no participant, 12 for the owner.
    void removeParticipant(const QString &owner, const ZoneId &zone, const QString &participant);
    void setParticipantPermission(const QString &owner, const ZoneId &zone, const QString &participant, bool readWrite);
    ShareMetadata shareMetadata(const QString &user, const QString &address) const;
    // The zone, as the accepting user names it.
    ZoneId accept(const QString &user, const QString &address);
    void leave(const QString &user, const ZoneId &zone);
    void stopSharing(const QString &owner, const ZoneId &zone);
    // The participants a share record lists, from its "participants" field.
    static QList<ShareParticipant> participants(const ServerRecord &share);

private:
    void write(const std::function<void(RecordTransaction &, QList<ZoneId> &)> &block);
    void writeShareRecord(RecordTransaction &txn, const ZoneId &zone, const QString &title);
    // Runs `change` on the participant's row of the owner's shared zone,
    // after the checks removeParticipant names; the share record follows.
    void changeParticipant(const QString &owner, const ZoneId &zone, const QString &participant,
                           const std::function<void(RecordTransaction &, const ZoneMember &)> &change);

    std::shared_ptr<RecordStore> m_store;
    RecordLimits m_limits;
    // Group commit: writes that arrive while one commits wait and then go
    // together, each inside its own mark, in one transaction and one flush.
    struct PendingWrite;
    std::mutex m_commitLock;
    std::condition_variable m_commitDone;
    std::deque<PendingWrite *> m_queue;
    bool m_committing = false;
    mutable std::mutex m_waitLock;
    mutable std::condition_variable m_waitCondition;
    quint64 m_generation = 0;
    std::function<void(const QList<ZoneId> &)> m_commitHook;
};

} // namespace wenk

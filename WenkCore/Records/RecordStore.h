#pragma once

#include "Records/RecordValue.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// Where the record service keeps its state. RecordRules holds every rule;
// a store only keeps rows, inside transactions. Stores: SqliteRecordStore
// (a file, or memory) and the PostgreSQL store of the server.
namespace wenk {

// A zone's row. Its change counter only rises, also across a deletion and a
// new zone of the same name; the epoch counts deletions, so a change token of
// an earlier life of the zone is never read as one of this life.
struct ZoneState {
    qint64 counter = 0;
    qint64 epoch = 0;
    bool deleted = false;
    QString reason; // why it was deleted: "deleted", "purged", "encryptedDataReset"
};

// One record of a zone, or its tombstone (no record), with the number of its
// last change in the zone.
struct RecordEntry {
    QString name;
    QString type;
    qint64 seq = 0;
    std::optional<ServerRecord> record;
};

// A user a zone's owner invited: the permission ("readOnly", "readWrite"),
// "invited" or "accepted", and the hash of the invitation's secret.
struct ZoneMember {
    QString user;
    QString permission;
    QString status;
    QByteArray secretHash;
    bool operator==(const ZoneMember &) const = default;
};

// An account of the server: the hash of its device key, when it ends (none:
// never), its storage quota in bytes (0: none), whether it was revoked, and
// the e-mail others may invite it by (lower case; empty: none).
struct UserAccount {
    QString name;
    QByteArray keyHash;
    std::optional<qint64> expiresMs;
    qint64 quota = 0;
    bool revoked = false;
    QString email;
};

// One transaction of a store. Every call may throw the store's error; the
// transaction then rolls back whole.
class RecordTransaction {
public:
    virtual ~RecordTransaction() = default;

    virtual std::optional<ZoneState> zone(const ZoneId &zone) = 0;
    // Makes the zone live: new, or again after a deletion (counter kept).
    virtual void createZone(const ZoneId &zone) = 0;
    // The zone's next change number, taken from its row in this transaction.
    virtual qint64 takeChange(const ZoneId &zone) = 0;
    // Marks the zone deleted with the reason, a new epoch, and drops its
    // records, members and their asset references.
    virtual void deleteZone(const ZoneId &zone, const QString &reason) = 0;
    // The zones of the owner, live and deleted.
    virtual QList<ZoneId> ownedZones(const QString &owner) = 0;

    virtual std::optional<RecordEntry> entry(const ZoneId &zone, const QString &name) = 0;
    // Writes the entry (record or tombstone) and the record's asset references.
    virtual void putEntry(const ZoneId &zone, const RecordEntry &entry) = 0;
    // The entries whose seq is above `after`, by seq, at most `limit`.
    virtual QList<RecordEntry> entriesAfter(const ZoneId &zone, qint64 after, int limit) = 0;

    virtual QList<ZoneMember> members(const ZoneId &zone) = 0;
    virtual void putMember(const ZoneId &zone, const ZoneMember &member) = 0;
    virtual void removeMember(const ZoneId &zone, const QString &user) = 0;
    // The zones where the user is a member, any status.
    virtual QList<ZoneId> memberZones(const QString &user) = 0;

    virtual bool hasAsset(const QString &digest) = 0;
    virtual void putAsset(const QString &digest, const QByteArray &bytes, const QString &uploader) = 0;
    virtual std::optional<QByteArray> asset(const QString &digest) = 0;
    // The zones holding a live record that names the asset.
    virtual QList<ZoneId> zonesNaming(const QString &digest) = 0;

    // Bytes the user's records and uploads take, kept by addUsage.
    virtual qint64 usage(const QString &user) = 0;
    virtual void addUsage(const QString &user, qint64 bytes) = 0;

    virtual std::optional<UserAccount> user(const QString &name) = 0;
    virtual std::optional<UserAccount> userByKeyHash(const QByteArray &keyHash) = 0;
    virtual std::optional<UserAccount> userByEmail(const QString &email) = 0;
    virtual void putUser(const UserAccount &account) = 0;

    // A mark inside the transaction: what follows it can be undone alone, so
    // several requests share one commit and a failing one takes only its own
    // changes back.
    virtual void mark() = 0;
    virtual void keepSinceMark() = 0;
    virtual void undoSinceMark() = 0;
};

class RecordStore {
public:
    virtual ~RecordStore() = default;
    // One transaction: commits when the block returns, rolls back when it
    // throws. Writes of zones that share no row run side by side where the
    // store can.
    virtual void write(const std::function<void(RecordTransaction &)> &block) = 0;
    // A read: one committed state.
    virtual void read(const std::function<void(RecordTransaction &)> &block) = 0;
};

} // namespace wenk

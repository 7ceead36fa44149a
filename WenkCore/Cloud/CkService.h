#pragma once

#include "Records/RecordRules.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// How the client layer reaches the record service: one signed-in user's
// operations, in the service's own terms. Two backends: in process (the
// rules over a store here) and over HTTP to a sync server. Every call may
// throw RecordFailure with the service's code; the HTTP backend also for
// the network (code 3 and its neighbours).
namespace wenk {

class CkService {
public:
    virtual ~CkService() = default;

    // The signed-in user's name; throws RecordFailure 9 without a valid key.
    virtual QString userName() = 0;

    virtual void saveZones(const QList<ZoneId> &zones) = 0;
    virtual void deleteZones(const QList<ZoneId> &zones, const QString &reason) = 0;
    virtual ModifyResult modify(RecordScope scope, const QList<RecordSave> &saves,
                                const QList<RecordDeletion> &deletions, SavePolicy policy) = 0;
    virtual ServerRecord record(RecordScope scope, const ZoneId &zone, const QString &name) = 0;
    virtual ChangesPage changes(RecordScope scope, const QByteArray &token, int limit) = 0;
    // Returns when a fetch after the token would bring something (true) or
    // the time ran out (false).
    virtual bool waitForChanges(RecordScope scope, const QByteArray &token, int timeoutMs) = 0;

    virtual QString putAsset(const QByteArray &bytes) = 0;
    virtual QByteArray asset(const QString &digest) = 0;

    virtual ServerRecord createShare(const ZoneId &zone, const QString &title) = 0;
    virtual std::optional<ServerRecord> share(RecordScope scope, const ZoneId &zone) = 0;
    virtual QString invite(const ZoneId &zone, const QString &user, bool readWrite) = 0;
    virtual ShareMetadata shareMetadata(const QString &address) = 0;
    virtual ZoneId accept(const QString &address) = 0;
    virtual void leave(const ZoneId &zone) = 0;
    virtual void stopSharing(const ZoneId &zone) = 0;
    // The owner's changes to a participant, named by user name.
    virtual void removeParticipant(const ZoneId &zone, const QString &user) = 0;
    virtual void setParticipantPermission(const ZoneId &zone, const QString &user, bool readWrite) = 0;
};

// The service in this process: the rules over their store, for one user
// (tests, and a single machine).
class InProcessCkService : public CkService {
public:
    InProcessCkService(std::shared_ptr<RecordRules> rules, QString user);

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
    void stopSharing(const ZoneId &zone) override;
    void removeParticipant(const ZoneId &zone, const QString &user) override;
    void setParticipantPermission(const ZoneId &zone, const QString &user, bool readWrite) override;

    RecordRules &rules() const { return *m_rules; }

private:
    std::shared_ptr<RecordRules> m_rules;
    QString m_user;
};

} // namespace wenk

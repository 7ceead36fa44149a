#pragma once

#include "Cloud/CkRecord.h"
#include "Cloud/CkService.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

namespace wenk {

// The folder where fetched assets become local files: the user's own
// (0700, owned by the user, no symbolic link), each file made new and
// exclusively, 0600, under a fresh name. Nothing from the server names a file.
class CkAssetFolder {
public:
    explicit CkAssetFolder(QString path);
    const QString &path() const { return m_path; }
    // Makes the folder when missing and checks it; throws CkError (code 1)
    // when it is not the user's own private folder.
    void check() const;
    // A new file holding the bytes, named by a fresh UUID and `suffix`; its
    // path. Throws CkError (code 1).
    QString write(const QByteArray &bytes, const QString &suffix = {}) const;

private:
    QString m_path;
};

// One of the two databases of the signed-in user: its own zones (private)
// or the zones others share with it (shared).
class CkDatabase {
public:
    CkDatabase(std::shared_ptr<CkService> service, RecordScope scope, std::shared_ptr<CkAssetFolder> assets);

    RecordScope databaseScope() const { return m_scope; }
    CkService &service() const { return *m_service; }

    // Returns after the zones exist (saving an existing zone succeeds) and
    // the others are gone. Private database only. Throws CkError.
    void modifyRecordZones(const QList<CkRecordZoneID> &saving, const QList<CkRecordZoneID> &deleting);

    // One outcome per record ID: the saved record (with its new change tag),
    // or the error (14 with the server's record, 11, 26, 10, …); a deletion
    // has an error or none. Throws CkError when the whole request fails (27
    // for a batch over the limit).
    struct ModifyResult {
        QList<std::pair<CkRecordID, std::variant<CkRecord, CkError>>> saveResults;
        QList<std::pair<CkRecordID, std::optional<CkError>>> deleteResults;
    };
    // A deletion with a tag in `deletionTags` erases that version only; a
    // newer one stays, refused with 14 and the record.
    ModifyResult modifyRecords(const QList<CkRecord> &saving, const QList<CkRecordID> &deleting,
                               SavePolicy policy = SavePolicy::IfServerRecordUnchanged,
                               const QHash<CkRecordID, QString> &deletionTags = {});
    // The record; CkError 11 when it, 26 when its zone does not exist.
    CkRecord record(const CkRecordID &id);

    // A page of changes after a token (empty: all), for the sync engine.
    struct Changes {
        QList<CkRecord> modifications;
        QList<CkShare> shares;
        QList<std::pair<CkRecordID, QString>> deletions; // with the record type
        QList<ZoneDeletion> zoneDeletions;
        QByteArray token;
        bool moreComing = false;
    };
    Changes fetchChanges(const QByteArray &token, int limit);
    bool waitForChanges(const QByteArray &token, int timeoutMs);

    // Zone-wide shares. saveShare gives the zone's share, made when absent
    // (an existing one unchanged). deleteShare: the owner stops sharing; a
    // member leaves.
    CkShare saveShare(const CkRecordZoneID &zone, const QString &title);
    std::optional<CkShare> share(const CkRecordZoneID &zone);
    void deleteShare(const CkRecordZoneID &zone);
    // An invitation address for another user of the service.
    QString invite(const CkRecordZoneID &zone, const QString &userName, CkShareParticipant::Permission permission);
    // The owner takes a participant out, or changes what they may do.
    void removeParticipant(const CkRecordZoneID &zone, const QString &userName);
    void setParticipantPermission(const CkRecordZoneID &zone, const QString &userName,
                                  CkShareParticipant::Permission permission);

    // The conversions between the client's records and the service's.
    ServerRecord serverRecord(const CkRecord &record);
    CkRecord ckRecord(const ServerRecord &record, const CkRecordZoneID &zone);
    CkShare ckShare(const ServerRecord &record, const CkRecordZoneID &zone);
    CkError ckError(const RecordProblem &problem, const CkRecordZoneID &zone);

private:
    std::shared_ptr<CkService> m_service;
    RecordScope m_scope;
    std::shared_ptr<CkAssetFolder> m_assets;
    QString m_user; // the signed-in user's name, once asked
};

// The container of the record service for this application: the account,
// both databases, and share invitations.
class CkContainer {
public:
    static const QString defaultIdentifier; // "fm.dask.wenkhalvira"

    // `assetFolder`: where fetched assets become files (see CkAssetFolder).
    CkContainer(QString identifier, std::shared_ptr<CkService> service, const QString &assetFolder);

    const QString &containerIdentifier() const { return m_identifier; }

    // Answers once: the status, with the signed-in user's name when
    // available, or the error that kept it from being known.
    struct Account {
        CkAccountStatus status = CkAccountStatus::couldNotDetermine;
        QString userName;
        std::optional<CkError> error;
    };
    Account accountStatus();

    std::shared_ptr<CkDatabase> privateCloudDatabase() const { return m_private; }
    std::shared_ptr<CkDatabase> sharedCloudDatabase() const { return m_shared; }

    // The metadata of a share from its invitation address (only its invited
    // user may read it); accepting sets its `share`.
    CkShareMetadata shareMetadata(const QString &address);
    CkShareMetadata accept(const CkShareMetadata &metadata);

private:
    QString m_identifier;
    std::shared_ptr<CkService> m_service;
    std::shared_ptr<CkDatabase> m_private;
    std::shared_ptr<CkDatabase> m_shared;
};

// A RecordFailure of the service as the client's error.
CkError ckErrorOf(const RecordFailure &failure);

} // namespace wenk

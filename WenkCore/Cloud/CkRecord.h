#pragma once

#include "Platform/Error.h"
#include "Records/RecordValue.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// The client side of the record service: the types the sync transport works
// with (zones, records, assets, shares, errors), in the shape the service's
// operations give them. What the server keeps is in Records/.
namespace wenk {

// A zone by name and owner; the signed-in user's own zones have the owner
// `currentUserOwner` ("__defaultOwner__").
using CkRecordZoneID = ZoneId;

struct CkRecordID {
    QString recordName;
    CkRecordZoneID zoneID;
    bool operator==(const CkRecordID &) const = default;
};
size_t qHash(const CkRecordID &id, size_t seed = 0);

// A file that travels with a record: a readable local file.
struct CkAsset {
    QString fileURL; // a local path
    bool operator==(const CkAsset &) const = default;
};

// A field value: text, a 64-bit integer, a floating number, a 0/1 flag, a
// date (to the millisecond), bytes or an asset; the kinds stay apart.
using CkValue = std::variant<QString, qint64, double, bool, QDateTime, QByteArray, CkAsset>;

// One record. It has no change tag until the service saved it.
class CkRecord {
public:
    CkRecord() = default;
    CkRecord(QString recordType, CkRecordID recordID);

    const QString &recordType() const { return m_type; }
    const CkRecordID &recordID() const { return m_id; }
    const std::optional<QString> &recordChangeTag() const { return m_tag; }
    void setRecordChangeTag(std::optional<QString> tag) { m_tag = std::move(tag); }

    // Plain fields; setting no value removes the field.
    std::optional<CkValue> value(const QString &key) const;
    void setValue(const QString &key, const std::optional<CkValue> &value);
    QStringList allKeys() const { return m_fields.keys(); }
    // The second store, of values sealed at rest on the server.
    std::optional<CkValue> encryptedValue(const QString &key) const;
    void setEncryptedValue(const QString &key, const std::optional<CkValue> &value);
    QStringList encryptedKeys() const { return m_encrypted.keys(); }

    // The system fields alone (ID, type, change tag; no values) as bytes,
    // and a record made back from them; nothing for bytes that are no such.
    QByteArray encodeSystemFields() const;
    static std::optional<CkRecord> fromSystemFields(const QByteArray &bytes);

    const QMap<QString, CkValue> &fields() const { return m_fields; }
    const QMap<QString, CkValue> &encryptedFields() const { return m_encrypted; }

    bool operator==(const CkRecord &) const = default;

private:
    QString m_type;
    CkRecordID m_id;
    std::optional<QString> m_tag;
    QMap<QString, CkValue> m_fields;
    QMap<QString, CkValue> m_encrypted;
};

// The record name of a zone-wide share.
extern const QString CkRecordNameZoneWideShare;

struct CkShareParticipant {
    enum class Permission { unknown = 0, none = 1, readOnly = 2, readWrite = 3 };
    enum class AcceptanceStatus { unknown = 0, pending = 1, accepted = 2, removed = 3 };
    QString userName;
    Permission permission = Permission::unknown;
    AcceptanceStatus acceptanceStatus = AcceptanceStatus::unknown;
    bool isOwner = false;
    bool operator==(const CkShareParticipant &) const = default;
};

// The share of a whole zone: its record (title field), who takes part, and
// the signed-in user's own entry.
struct CkShare {
    CkRecord record;
    QString title;
    int publicPermission = 1;
    QList<CkShareParticipant> participants;
    std::optional<CkShareParticipant> currentUserParticipant;
    bool operator==(const CkShare &) const = default;
};

// What an invitation address tells its invited user before accepting.
struct CkShareMetadata {
    QString address;
    CkRecordZoneID zoneID;
    QString title;
    CkShareParticipant::Permission participantPermission = CkShareParticipant::Permission::unknown;
    CkShareParticipant::AcceptanceStatus participantStatus = CkShareParticipant::AcceptanceStatus::unknown;
    std::optional<CkShare> share; // set once accepted
};

// A failure of the service: its code (the numbers the transport maps), a
// message, and for code 14 the server's record.
class CkError : public Error {
public:
    CkError(int code, const QString &message, std::optional<CkRecord> serverRecord = {}, int retryAfterSeconds = 0);
    int code() const { return m_code; }
    const std::optional<CkRecord> &serverRecord() const { return m_serverRecord; }
    int retryAfterSeconds() const { return m_retryAfter; }

private:
    int m_code;
    std::optional<CkRecord> m_serverRecord;
    int m_retryAfter;
};

enum class CkAccountStatus { couldNotDetermine = 0, available = 1, restricted = 2, noAccount = 3, temporarilyUnavailable = 4 };

} // namespace wenk

#pragma once

#include "Platform/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <utility>
#include <variant>

// The records the sync engine exchanges with a server, in a model that knows
// no particular service: values, records, the server metadata a row keeps,
// deletions, errors and the results of a send and a fetch. Plain values,
// copied and compared by content.
namespace wenk {

// The value of one record field.
class SyncValue {
public:
    // The cases, in this order; the index of the variant below.
    enum class Kind { String, Int, Double, Bool, Date, Data };
    using Payload = std::variant<QString, qint64, double, bool, QDateTime, QByteArray>;

    // The empty text.
    SyncValue() = default;

    static SyncValue string(QString text) { return SyncValue(Payload(std::in_place_index<0>, std::move(text))); }
    static SyncValue integer(qint64 number) { return SyncValue(Payload(std::in_place_index<1>, number)); }
    static SyncValue real(double number) { return SyncValue(Payload(std::in_place_index<2>, number)); }
    static SyncValue boolean(bool flag) { return SyncValue(Payload(std::in_place_index<3>, flag)); }
    static SyncValue date(QDateTime date) { return SyncValue(Payload(std::in_place_index<4>, std::move(date))); }
    static SyncValue data(QByteArray bytes) { return SyncValue(Payload(std::in_place_index<5>, std::move(bytes))); }

    Kind kind() const { return Kind(m_payload.index()); }
    const Payload &payload() const { return m_payload; }

    // The read views of the appliers, which also take the neighbouring case
    // a transport may hand back: a bool from an int (true when not 0), a date
    // from a double (seconds since 1970 UTC). Nothing for any other case.
    std::optional<QString> stringValue() const;
    std::optional<bool> boolValue() const;
    std::optional<QDateTime> dateValue() const;
    std::optional<QByteArray> dataValue() const;

    // Same case and equal payloads: an int 1 never equals a double 1.0.
    bool operator==(const SyncValue &other) const { return m_payload == other.m_payload; }

private:
    explicit SyncValue(Payload payload) : m_payload(std::move(payload)) {}
    Payload m_payload;
};

size_t qHash(const SyncValue &value, size_t seed = 0);

// What a synced row keeps of its server record, in its `systemFields`
// column: the change tag and the transport's own opaque bytes.
struct SyncRecordMetadata {
    std::optional<QString> changeTag;
    std::optional<QByteArray> systemFields;

    // A binary property list of one dictionary holding "changeTag" (a
    // string) and "systemFields" (data), each only when set; nothing when it
    // cannot be written.
    std::optional<QByteArray> encoded() const;
    // Nothing for no bytes and for bytes that are not such a dictionary:
    // callers take that as a row the server has not seen. Not an error.
    static std::optional<SyncRecordMetadata> decode(const std::optional<QByteArray> &bytes);

    bool operator==(const SyncRecordMetadata &) const = default;
};

// One record: its name (unique in its zone), type, fields, the server's
// version tag and metadata as last seen, and its zone key ("" for the own zone).
struct SyncRecord {
    QString name;
    QString type;
    QMap<QString, SyncValue> fields;
    std::optional<QString> changeTag;
    std::optional<QByteArray> systemFields;
    QString zone;

    SyncRecord() = default;
    // Without a type, the part of the name before its first ":" ("" when
    // the name has none).
    SyncRecord(QString name, std::optional<QString> type, QMap<QString, SyncValue> fields = {},
               std::optional<QString> changeTag = std::nullopt, std::optional<QByteArray> systemFields = std::nullopt,
               QString zone = {});

    std::optional<SyncValue> field(const QString &key) const;
    // Nothing removes the field.
    void setField(const QString &key, const std::optional<SyncValue> &value);
    // The field's text (SyncValue::stringValue); nothing when missing or of another case.
    std::optional<QString> text(const QString &key) const;
    // Likewise through boolValue, dateValue and dataValue.
    std::optional<bool> flag(const QString &key) const;
    std::optional<QDateTime> date(const QString &key) const;
    std::optional<QByteArray> bytes(const QString &key) const;

    SyncRecordMetadata metadata() const { return {changeTag, systemFields}; }

    bool operator==(const SyncRecord &) const = default;
};

size_t qHash(const SyncRecord &record, size_t seed = 0);

// A deletion to send, with the metadata last known of the record.
struct SyncDelete {
    QString name;
    std::optional<QString> changeTag;
    std::optional<QByteArray> systemFields;
    QString zone;

    bool operator==(const SyncDelete &) const = default;
};

// A record by name and zone: two zones may hold equal names.
struct SyncRef {
    QString name;
    QString zone;

    bool operator==(const SyncRef &) const = default;
};

size_t qHash(const SyncRef &ref, size_t seed = 0);

// A failure of a transport call or of one record of a send.
struct SyncError {
    enum class Kind {
        ServerRecordChanged, // the server holds a newer version: `serverRecord`
        UnknownItem,         // the record is not (or no longer) on the server
        PermissionFailure,   // a folder shared read-only
        NetworkUnavailable,  // try again later
        QuotaExceeded,       // the server storage is full
        ZoneNotFound,        // the record's zone is not there
        NotAuthenticated,    // no account signed in
        Other,               // anything else: `message`
    };

    Kind kind = Kind::Other;
    std::optional<SyncRecord> serverRecord;
    QString message;

    static SyncError serverRecordChanged(SyncRecord record) { return {Kind::ServerRecordChanged, std::move(record), {}}; }
    static SyncError of(Kind kind) { return {kind, std::nullopt, {}}; }
    static SyncError other(QString message) { return {Kind::Other, std::nullopt, std::move(message)}; }

    // The case name ("networkUnavailable"); `other("message")` and
    // `serverRecordChanged("<record name>")` with their payloads.
    QString text() const;

    bool operator==(const SyncError &) const = default;
};

size_t qHash(const SyncError &error, size_t seed = 0);

// A SyncError thrown: what a transport's send and fetch throw.
class SyncFailure : public Error {
public:
    explicit SyncFailure(SyncError error) : Error(error.text()), m_error(std::move(error)) {}
    const SyncError &error() const { return m_error; }

private:
    SyncError m_error;
};

// The outcome of one send: the records the server stored (as it now holds
// them), the deletions that took effect, and the ones that did not go through.
struct SyncSendResult {
    QList<SyncRecord> saved;
    QList<SyncRef> deleted;
    QHash<SyncRef, SyncError> failed;

    bool operator==(const SyncSendResult &) const = default;
};

// One page of server changes since a token, with the token after it.
struct SyncFetchResult {
    QList<SyncRecord> changed;
    QList<SyncRef> deleted;
    QStringList removedZones;
    std::optional<QByteArray> token;
    bool moreComing = false;
    // The zones shared with the user are listed from the beginning from this
    // page on: each one the user sees brings a record (its share record at
    // least) on this page or the ones up to the end of the fetch, and none
    // the user lost before is in `removedZones`.
    bool sharedZonesFromStart = false;

    bool operator==(const SyncFetchResult &) const = default;
};

// Record names: a type prefix, ":", a key.
namespace SyncRecordName {

// "Note:" and the id as upper-case UUID text; "NoteMeta:" likewise.
QString note(const QUuid &id);
QString noteMeta(const QUuid &id);
QString setting(const QString &key);
// "Attachment:" and the first 40 lower-case hex digits of the SHA-256 of
// the path as sent (relative to its shared folder).
QString attachment(const QString &wirePath);
// "SharedFolder:" and the first 40 hex digits of the SHA-256 of the zone key.
QString sharedFolder(const QString &zone);
// (prefix, rest) at the first ":"; nothing for a name without one.
std::optional<std::pair<QString, QString>> split(const QString &name);

} // namespace SyncRecordName

// The keyed forms of the values above as JSON, which no file or wire format
// of this system uses: a value is an object with one key, its case name,
// holding {"_0": payload}; a record has "name", "type", "fields",
// "changeTag", "systemFields" and "zone", the optional ones only when set.
// Decoding throws SyncCodingError on anything else.
class SyncCodingError : public Error {
public:
    using Error::Error;
};

namespace SyncCoding {

QJsonObject encode(const SyncValue &value);
QJsonObject encode(const SyncRecord &record);
QJsonObject encode(const SyncDelete &deletion);
QJsonObject encode(const SyncRef &ref);
SyncValue decodeValue(const QJsonObject &object);
SyncRecord decodeRecord(const QJsonObject &object);
SyncDelete decodeDelete(const QJsonObject &object);
SyncRef decodeRef(const QJsonObject &object);

// A record as bytes and back; a parse failure is a SyncCodingError too.
QByteArray recordBytes(const SyncRecord &record);
SyncRecord recordFromBytes(const QByteArray &bytes);

} // namespace SyncCoding

} // namespace wenk

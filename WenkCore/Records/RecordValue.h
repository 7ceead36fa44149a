#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// The records of the record service as its rules, stores and wire see them:
// values, records, zones. Plain values, compared by content.
namespace wenk {

class JsonReader;

// A file that travels with a record, by the SHA-256 of its bytes.
struct AssetRef {
    QString digest; // 64 lower-case hexadecimal characters
    qint64 size = 0;
    bool operator==(const AssetRef &) const = default;
};

// One field value. Integers, floating numbers and 0/1 flags stay apart
// (an int 1 never equals a double 1.0 or a bool); dates are kept to the
// millisecond, in UTC.
class RecordValue {
public:
    enum class Kind { String, Int, Double, Bool, Date, Bytes, Asset };
    using Payload = std::variant<QString, qint64, double, bool, QDateTime, QByteArray, AssetRef>;

    RecordValue() = default;
    static RecordValue string(QString text) { return RecordValue(Payload(std::in_place_index<0>, std::move(text))); }
    static RecordValue integer(qint64 n) { return RecordValue(Payload(std::in_place_index<1>, n)); }
    static RecordValue real(double n) { return RecordValue(Payload(std::in_place_index<2>, n)); }
    static RecordValue boolean(bool b) { return RecordValue(Payload(std::in_place_index<3>, b)); }
    static RecordValue date(const QDateTime &date);
    static RecordValue bytes(QByteArray data) { return RecordValue(Payload(std::in_place_index<5>, std::move(data))); }
    static RecordValue asset(AssetRef ref) { return RecordValue(Payload(std::in_place_index<6>, std::move(ref))); }

    Kind kind() const { return Kind(m_payload.index()); }
    const Payload &payload() const { return m_payload; }
    template <typename T>
    const T *get() const { return std::get_if<T>(&m_payload); }

    // One key naming the kind: {"string": …}, {"int": "decimal text"},
    // {"double": n}, {"bool": b}, {"date": milliseconds}, {"bytes": base64},
    // {"asset": {"digest": …, "size": n}}.
    QJsonObject toJson() const;
    // The same JSON appended as compact text.
    void appendJson(QByteArray &out) const;
    // Nothing for anything else: other keys, wrong types, a non-finite
    // double, an int beyond 64 bits, a digest that is not 64 hex digits.
    static std::optional<RecordValue> fromJson(const QJsonValue &json);
    // The same from JSON text, the reader past the value; nothing (and the
    // reader failed) for anything else.
    static std::optional<RecordValue> read(JsonReader &reader);

    // Bytes this value takes in a record's size (an asset counts its reference only).
    qint64 byteSize() const;

    bool operator==(const RecordValue &other) const { return m_payload == other.m_payload; }

private:
    explicit RecordValue(Payload payload) : m_payload(std::move(payload)) {}
    Payload m_payload;
};

using RecordFields = QMap<QString, RecordValue>;

// A record zone: its name and the user who owns it. On the client side the
// signed-in user's own zones have the owner "__defaultOwner__".
struct ZoneId {
    QString name;
    QString owner;
    bool operator==(const ZoneId &) const = default;
    bool operator<(const ZoneId &other) const
    {
        return owner != other.owner ? owner < other.owner : name < other.name;
    }
};
size_t qHash(const ZoneId &zone, size_t seed = 0);

inline const QString currentUserOwner = QStringLiteral("__defaultOwner__");

// One record as the service keeps it: plain fields and encrypted values
// apart, the change tag the service gave it (empty until it saved it).
struct ServerRecord {
    QString name;
    QString type;
    QString tag;
    RecordFields fields;
    RecordFields encrypted;

    QJsonObject toJson() const;
    // The same JSON appended as compact text; without the encrypted values
    // when `withEncrypted` is false.
    void appendJson(QByteArray &out, bool withEncrypted = true) const;
    QByteArray jsonBytes() const;
    // Nothing for what is no record: a name, type or field name that is no
    // RecordNames::isName, a value that is no RecordValue.
    static std::optional<ServerRecord> fromJson(const QJsonObject &json);
    // The same from JSON text (one record object and nothing else), or
    // from a reader, which it leaves past the record.
    static std::optional<ServerRecord> fromJsonText(QByteArrayView json);
    static std::optional<ServerRecord> read(JsonReader &reader);
    // The fields as JSON objects (name -> value), and back.
    static QJsonObject fieldsJson(const RecordFields &fields);
    static void appendFieldsJson(QByteArray &out, const RecordFields &fields);
    static std::optional<RecordFields> fieldsFromJson(const QJsonValue &json);
    static std::optional<RecordFields> readFields(JsonReader &reader);

    // The digests of the assets its fields and encrypted values name.
    QStringList assetDigests() const;
    qint64 byteSize() const;

    bool operator==(const ServerRecord &) const = default;
};

namespace RecordNames {
// Names of records, zones, fields, users and types: 1 to 255 UTF-8 bytes
// of valid text, no NUL, no control characters.
bool isName(QStringView text);
// The text's length in UTF-8 bytes, counted without encoding it (each
// half of a surrogate pair counts two).
qint64 utf8Size(QStringView text);
// 64 lower-case hexadecimal digits.
bool isDigest(QStringView text);
// The SHA-256 of the bytes as such a digest.
QString digest(QByteArrayView bytes);
} // namespace RecordNames

} // namespace wenk

/*
 * Gives field values and records their typed reads, hashes and stored forms. A record's typed
 * getters find the field and pass it to the matching view of the value, so a missing field and one
 * of the wrong case both come back as nothing. Metadata is kept as a binary property list;
 * records, deletions and references go to JSON and back, with decode failures thrown through one
 * helper. The order of the payload variant ties the parts together: hashing, the JSON case names
 * and the payload switch all go by its index.
 */
#include "Sync/SyncRecord.h"

#include "Database/LocalStoreRecords.h"
#include "Platform/ContentHash.h"
#include "Platform/PropertyList.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace wenk {

using namespace Qt::StringLiterals;

// MARK: - Values

std::optional<QString> SyncValue::stringValue() const
{
    if (const auto *text = std::get_if<QString>(&m_payload)) return *text;
    return std::nullopt;
}

std::optional<bool> SyncValue::boolValue() const
{
    if (const auto *flag = std::get_if<bool>(&m_payload)) return *flag;
    if (const auto *number = std::get_if<qint64>(&m_payload)) return *number != 0;
    return std::nullopt;
}

std::optional<QDateTime> SyncValue::dateValue() const
{
    if (const auto *date = std::get_if<QDateTime>(&m_payload)) return *date;
    if (const auto *seconds = std::get_if<double>(&m_payload)) {
        // NaN and the infinities stand for no moment in time, and rounding them to an integer has
        // no defined result.
        if (!std::isfinite(*seconds)) return std::nullopt;
        // Seconds are rounded to the nearest millisecond, not cut off: 2.0006 gives 2000.6 and so
        // 2001 ms.
        return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(*seconds * 1000)), Qt::UTC);
    }
    return std::nullopt;
}

std::optional<QByteArray> SyncValue::dataValue() const
{
    if (const auto *bytes = std::get_if<QByteArray>(&m_payload)) return *bytes;
    return std::nullopt;
}

size_t qHash(const SyncValue &value, size_t seed)
{
    // The case index goes into the hash along with the payload, in line with equality: the int 1
    // and the bool true are different values and should not collide by design.
    return std::visit([&](const auto &payload) { return qHashMulti(seed, value.payload().index(), payload); },
                      value.payload());
}

// MARK: - Metadata

std::optional<QByteArray> SyncRecordMetadata::encoded() const
{
    QVariantMap dictionary;
    if (changeTag) dictionary.insert(u"changeTag"_s, *changeTag);
    if (systemFields) dictionary.insert(u"systemFields"_s, *systemFields);
    return PropertyList::encodeBinary(dictionary);
}

std::optional<SyncRecordMetadata> SyncRecordMetadata::decode(const std::optional<QByteArray> &bytes)
{
    if (!bytes) return std::nullopt;
    const auto value = PropertyList::decode(*bytes);
    if (!value || value->typeId() != QMetaType::QVariantMap) return std::nullopt;
    const QVariantMap dictionary = value->toMap();
    // Both keys are optional: an empty dictionary gives metadata with neither part set, which is
    // not the same as the nothing returned for unreadable bytes.
    SyncRecordMetadata metadata;
    if (const auto tag = dictionary.find(u"changeTag"_s); tag != dictionary.cend()) {
        // A key that is there with the wrong type voids the whole result, so a caller never gets
        // one part of damaged metadata as if it were complete.
        if (tag->typeId() != QMetaType::QString) return std::nullopt;
        metadata.changeTag = tag->toString();
    }
    if (const auto fields = dictionary.find(u"systemFields"_s); fields != dictionary.cend()) {
        if (fields->typeId() != QMetaType::QByteArray) return std::nullopt;
        metadata.systemFields = fields->toByteArray();
    }
    return metadata;
}

// MARK: - Records

SyncRecord::SyncRecord(QString name, std::optional<QString> type, QMap<QString, SyncValue> fields,
                       std::optional<QString> changeTag, std::optional<QByteArray> systemFields, QString zone)
    : name(std::move(name)), fields(std::move(fields)), changeTag(std::move(changeTag)),
      systemFields(std::move(systemFields)), zone(std::move(zone))
{
    // Only a missing type is derived from the name. An empty type that was passed in stays empty.
    if (type) {
        this->type = *type;
    } else {
        // The parameter `name` hides the member and was moved from in the initializer list, so the
        // body has to read `this->name`. "Note:ab" gives the type "Note".
        const qsizetype colon = this->name.indexOf(u':');
        this->type = colon < 0 ? QString() : this->name.left(colon);
    }
}

std::optional<SyncValue> SyncRecord::field(const QString &key) const
{
    const auto found = fields.constFind(key);
    if (found == fields.cend()) return std::nullopt;
    return *found;
}

void SyncRecord::setField(const QString &key, const std::optional<SyncValue> &value)
{
    if (value) fields.insert(key, *value);
    else fields.remove(key);
}

std::optional<QString> SyncRecord::text(const QString &key) const
{
    const auto value = field(key);
    return value ? value->stringValue() : std::nullopt;
}

std::optional<bool> SyncRecord::flag(const QString &key) const
{
    const auto value = field(key);
    return value ? value->boolValue() : std::nullopt;
}

std::optional<QDateTime> SyncRecord::date(const QString &key) const
{
    const auto value = field(key);
    return value ? value->dateValue() : std::nullopt;
}

std::optional<QByteArray> SyncRecord::bytes(const QString &key) const
{
    const auto value = field(key);
    return value ? value->dataValue() : std::nullopt;
}

size_t qHash(const SyncRecord &record, size_t seed)
{
    // Each optional adds both its value and whether it is set. Without the flag, a missing change
    // tag and an empty one would hash alike although the records compare unequal.
    size_t h = qHashMulti(seed, record.name, record.type, record.zone, record.changeTag.value_or(QString()),
                          record.changeTag.has_value(), record.systemFields.value_or(QByteArray()),
                          record.systemFields.has_value());
    // The map iterates in key order, so two records with the same fields hash the same however the
    // fields were inserted. Each step takes the hash so far as its seed.
    for (auto it = record.fields.cbegin(); it != record.fields.cend(); ++it) h = qHashMulti(h, it.key(), it.value());
    return h;
}

size_t qHash(const SyncRef &ref, size_t seed)
{
    return qHashMulti(seed, ref.name, ref.zone);
}

// MARK: - Errors

QString SyncError::text() const
{
    switch (kind) {
    case Kind::ServerRecordChanged:
        // An error of this kind built without a record still gives a text, with an empty name
        // between the quotes.
        return u"serverRecordChanged(\""_s + (serverRecord ? serverRecord->name : QString()) + u"\")"_s;
    case Kind::UnknownItem: return u"unknownItem"_s;
    case Kind::PermissionFailure: return u"permissionFailure"_s;
    case Kind::NetworkUnavailable: return u"networkUnavailable"_s;
    case Kind::QuotaExceeded: return u"quotaExceeded"_s;
    case Kind::ZoneNotFound: return u"zoneNotFound"_s;
    case Kind::NotAuthenticated: return u"notAuthenticated"_s;
    // Leaves the switch for the return below, the only place where `message` is shown; the other
    // cases drop it.
    case Kind::Other: break;
    }
    return u"other(\""_s + message + u"\")"_s;
}

size_t qHash(const SyncError &error, size_t seed)
{
    return qHashMulti(seed, int(error.kind), error.message,
                      error.serverRecord ? qHash(*error.serverRecord) : size_t(0));
}

// MARK: - Record names

namespace SyncRecordName {

QString note(const QUuid &id)
{
    return u"Note:"_s + LocalStoreValue::uuidText(id);
}

QString noteMeta(const QUuid &id)
{
    return u"NoteMeta:"_s + LocalStoreValue::uuidText(id);
}

QString setting(const QString &key)
{
    return u"Setting:"_s + key;
}

QString attachment(const QString &wirePath)
{
    // 40 of the 64 digits are kept, so the name is 51 characters long whatever the length of the
    // path. It follows from the path alone: another path gives another record name, and the path
    // cannot be read back from it.
    return u"Attachment:"_s + sha256Hex(QStringView(wirePath)).left(40);
}

QString sharedFolder(const QString &zone)
{
    return u"SharedFolder:"_s + sha256Hex(QStringView(zone)).left(40);
}

std::optional<std::pair<QString, QString>> split(const QString &name)
{
    // Only the first colon divides, so a key may hold more of them: "Setting:a:b" gives
    // ("Setting", "a:b"). A colon at the end gives an empty rest, not nothing.
    const qsizetype colon = name.indexOf(u':');
    if (colon < 0) return std::nullopt;
    return std::pair(name.left(colon), name.sliced(colon + 1));
}

} // namespace SyncRecordName

// MARK: - Keyed coding

namespace SyncCoding {

namespace {

// Must stay in the order of the payload variant, since `encode` picks the name by index.
// `decodeValue` compares against its own literals, so a new or renamed case has to change there
// too, and in `payloadJson`.
const QString caseNames[] = {u"string"_s, u"int"_s, u"double"_s, u"bool"_s, u"date"_s, u"data"_s};

// Being `noreturn` lets functions with a result, such as `decodeValue`, end in a call to this
// without a return statement.
[[noreturn]] void fail(const QString &what)
{
    throw SyncCodingError(what);
}

QJsonValue member(const QJsonObject &object, const QString &key)
{
    // A key holding JSON null counts as found here; the type checks of the callers turn it down.
    const auto found = object.constFind(key);
    if (found == object.constEnd()) fail(u"No value for the key \""_s + key + u"\"."_s);
    return *found;
}

QString textMember(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = member(object, key);
    if (!value.isString()) fail(u"The value of \""_s + key + u"\" is no text."_s);
    return value.toString();
}

std::optional<QString> optionalText(const QJsonObject &object, const QString &key)
{
    // Only an absent key means "not set". A key that is present must hold text, so {"changeTag":
    // null} throws.
    if (!object.contains(key)) return std::nullopt;
    return textMember(object, key);
}

QByteArray bytesFrom(const QJsonValue &value, const QString &key)
{
    if (!value.isString()) fail(u"The value of \""_s + key + u"\" is no text."_s);
    // By default Qt skips characters outside the Base64 alphabet; this option makes them an error,
    // so damaged text is not decoded to other bytes. Characters beyond Latin-1 become "?" in
    // `toLatin1`, which the alphabet lacks, and fail as well.
    const auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) fail(u"The value of \""_s + key + u"\" is no Base64."_s);
    return *decoded;
}

std::optional<QByteArray> optionalBytes(const QJsonObject &object, const QString &key)
{
    if (!object.contains(key)) return std::nullopt;
    return bytesFrom(member(object, key), key);
}

QString base64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// Integers travel as decimal text (a JSON number holds 53 bits), doubles
// that JSON cannot carry as "nan", "inf" and "-inf", dates as milliseconds.
QJsonValue payloadJson(const SyncValue::Payload &payload)
{
    switch (payload.index()) {
    case 0: return std::get<0>(payload);
    // As a JSON number, 9007199254740993 (2^53 + 1) would come back as 9007199254740992.
    case 1: return QString::number(std::get<1>(payload));
    case 2: {
        const double number = std::get<2>(payload);
        if (std::isnan(number)) return u"nan"_s;
        if (std::isinf(number)) return number > 0 ? u"inf"_s : u"-inf"_s;
        return number;
    }
    case 3: return std::get<3>(payload);
    // Only the instant is kept, not the time zone: decoding gives the same moment in UTC. The
    // double is exact up to 2^53 ms, some 285,000 years either side of 1970.
    case 4: return double(std::get<4>(payload).toMSecsSinceEpoch());
    default: return base64(std::get<5>(payload));
    }
}

} // namespace

QJsonObject encode(const SyncValue &value)
{
    // The integer 5 becomes {"int": {"_0": "5"}}.
    return {{caseNames[value.payload().index()], QJsonObject{{u"_0"_s, payloadJson(value.payload())}}}};
}

SyncValue decodeValue(const QJsonObject &object)
{
    // Checked first, because the lines below read the first entry without testing that there is
    // one.
    if (object.size() != 1) fail(u"Invalid number of keys found, expected one."_s);
    const QString name = object.constBegin().key();
    if (!object.constBegin()->isObject()) fail(u"The value of \""_s + name + u"\" is no container."_s);
    const QJsonObject container = object.constBegin()->toObject();
    const QJsonValue payload = member(container, u"_0"_s);
    if (name == u"string") {
        if (!payload.isString()) fail(u"A string value holds no text."_s);
        return SyncValue::string(payload.toString());
    }
    if (name == u"int") {
        bool ok = false;
        // A JSON number is refused even when it is whole, as `ok` then stays false. Text outside
        // the range of qint64 also leaves it false.
        const qint64 number = payload.isString() ? payload.toString().toLongLong(&ok) : 0;
        if (!ok) fail(u"An int value holds no whole number."_s);
        return SyncValue::integer(number);
    }
    if (name == u"double") {
        if (payload.isDouble()) return SyncValue::real(payload.toDouble());
        // A payload that is neither number nor text gives an empty string here, matches none of
        // the three names and ends in the failure below.
        const QString text = payload.toString();
        if (text == u"nan") return SyncValue::real(std::nan(""));
        if (text == u"inf" || text == u"-inf") return SyncValue::real(text == u"inf" ? HUGE_VAL : -HUGE_VAL);
        fail(u"A double value holds no number."_s);
    }
    if (name == u"bool") {
        if (!payload.isBool()) fail(u"A bool value holds no flag."_s);
        return SyncValue::boolean(payload.toBool());
    }
    if (name == u"date") {
        // A payload that is no number becomes NaN. The range test is written as a negated "<="
        // because NaN makes every comparison false and must be refused. The limit of 8.64e18 lies
        // below the largest qint64 (about 9.22e18), so the cast that follows cannot overflow; 1.5
        // fails as it is not whole.
        const double ms = payload.toDouble(std::nan(""));
        // Whole milliseconds within the range QDateTime keeps exactly.
        if (!payload.isDouble() || !(std::abs(ms) <= 8.64e18) || ms != std::trunc(ms))
            fail(u"A date value holds no time."_s);
        return SyncValue::date(QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC));
    }
    if (name == u"data") return SyncValue::data(bytesFrom(payload, u"_0"_s));
    fail(u"Unknown value case \""_s + name + u"\"."_s);
}

QJsonObject encode(const SyncRecord &record)
{
    // Written even when empty, since `decodeRecord` requires the key.
    QJsonObject fields;
    for (auto it = record.fields.cbegin(); it != record.fields.cend(); ++it) fields.insert(it.key(), encode(*it));
    QJsonObject object{{u"name"_s, record.name}, {u"type"_s, record.type}, {u"fields"_s, fields},
                       {u"zone"_s, record.zone}};
    if (record.changeTag) object.insert(u"changeTag"_s, *record.changeTag);
    if (record.systemFields) object.insert(u"systemFields"_s, base64(*record.systemFields));
    return object;
}

SyncRecord decodeRecord(const QJsonObject &object)
{
    const QJsonValue fieldsValue = member(object, u"fields"_s);
    if (!fieldsValue.isObject()) fail(u"The record's fields are no container."_s);
    const QJsonObject fieldsObject = fieldsValue.toObject();
    QMap<QString, SyncValue> fields;
    for (auto it = fieldsObject.constBegin(); it != fieldsObject.constEnd(); ++it) {
        if (!it->isObject()) fail(u"The field \""_s + it.key() + u"\" is no container."_s);
        fields.insert(it.key(), decodeValue(it->toObject()));
    }
    // The type is passed on as read, so a record stored with an empty type keeps it instead of
    // getting one from its name. The zone must be present too, as "" for the own zone.
    return SyncRecord(textMember(object, u"name"_s), textMember(object, u"type"_s), std::move(fields),
                      optionalText(object, u"changeTag"_s), optionalBytes(object, u"systemFields"_s),
                      textMember(object, u"zone"_s));
}

QJsonObject encode(const SyncDelete &deletion)
{
    QJsonObject object{{u"name"_s, deletion.name}, {u"zone"_s, deletion.zone}};
    if (deletion.changeTag) object.insert(u"changeTag"_s, *deletion.changeTag);
    if (deletion.systemFields) object.insert(u"systemFields"_s, base64(*deletion.systemFields));
    return object;
}

SyncDelete decodeDelete(const QJsonObject &object)
{
    // The braces fill the members of `SyncDelete` in the order they are declared. Name and zone
    // are both plain strings, so swapping those two there would still compile and mix them up
    // here.
    return {textMember(object, u"name"_s), optionalText(object, u"changeTag"_s),
            optionalBytes(object, u"systemFields"_s), textMember(object, u"zone"_s)};
}

QJsonObject encode(const SyncRef &ref)
{
    return {{u"name"_s, ref.name}, {u"zone"_s, ref.zone}};
}

SyncRef decodeRef(const QJsonObject &object)
{
    return {textMember(object, u"name"_s), textMember(object, u"zone"_s)};
}

QByteArray recordBytes(const SyncRecord &record)
{
    return QJsonDocument(encode(record)).toJson(QJsonDocument::Compact);
}

SyncRecord recordFromBytes(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Valid JSON whose top level is an array parses without error, hence the second test.
    if (error.error != QJsonParseError::NoError || !document.isObject()) fail(u"The data are no JSON object."_s);
    return decodeRecord(document.object());
}

} // namespace SyncCoding

} // namespace wenk

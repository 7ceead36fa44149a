#include "Records/RecordValue.h"

#include "Platform/ContentHash.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QTimeZone>

#include <cmath>

using namespace Qt::StringLiterals;

namespace wenk {

size_t qHash(const ZoneId &zone, size_t seed)
{
    return qHashMulti(seed, zone.owner, zone.name);
}

RecordValue RecordValue::date(const QDateTime &date)
{
    return RecordValue(Payload(std::in_place_index<4>, QDateTime::fromMSecsSinceEpoch(date.toMSecsSinceEpoch(), Qt::UTC)));
}

QJsonObject RecordValue::toJson() const
{
    switch (kind()) {
    case Kind::String: return {{u"string"_s, *get<QString>()}};
    case Kind::Int: return {{u"int"_s, QString::number(*get<qint64>())}};
    case Kind::Double: return {{u"double"_s, *get<double>()}};
    case Kind::Bool: return {{u"bool"_s, *get<bool>()}};
    case Kind::Date: return {{u"date"_s, double(get<QDateTime>()->toMSecsSinceEpoch())}};
    case Kind::Bytes: return {{u"bytes"_s, QString::fromLatin1(get<QByteArray>()->toBase64())}};
    case Kind::Asset:
        return {{u"asset"_s, QJsonObject{{u"digest"_s, get<AssetRef>()->digest}, {u"size"_s, double(get<AssetRef>()->size)}}}};
    }
    return {};
}

namespace {

// A JSON number that is a whole number a double holds exactly.
std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble()) return std::nullopt;
    const double d = value.toDouble();
    constexpr double limit = 9007199254740992.0; // 2^53
    if (!std::isfinite(d) || std::floor(d) != d || d > limit || d < -limit) return std::nullopt;
    return qint64(d);
}

} // namespace

std::optional<RecordValue> RecordValue::fromJson(const QJsonValue &json)
{
    if (!json.isObject()) return std::nullopt;
    const QJsonObject object = json.toObject();
    if (object.size() != 1) return std::nullopt;
    const QString key = object.begin().key();
    const QJsonValue value = object.begin().value();
    if (key == u"string"_s) {
        if (!value.isString()) return std::nullopt;
        return string(value.toString());
    }
    if (key == u"int"_s) {
        if (!value.isString()) return std::nullopt;
        const QString text = value.toString();
        // Decimal digits with an optional sign only; toLongLong alone takes blanks.
        if (text.isEmpty() || text.size() > 20) return std::nullopt;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (!(c.isDigit() && c.unicode() < 128) && !(i == 0 && c == u'-' && text.size() > 1)) return std::nullopt;
        }
        bool ok = false;
        const qint64 n = text.toLongLong(&ok);
        if (!ok) return std::nullopt;
        return integer(n);
    }
    if (key == u"double"_s) {
        if (!value.isDouble() || !std::isfinite(value.toDouble())) return std::nullopt;
        return real(value.toDouble());
    }
    if (key == u"bool"_s) {
        if (!value.isBool()) return std::nullopt;
        return boolean(value.toBool());
    }
    if (key == u"date"_s) {
        const auto ms = wholeNumber(value);
        if (!ms) return std::nullopt;
        return date(QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC));
    }
    if (key == u"bytes"_s) {
        if (!value.isString()) return std::nullopt;
        const auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                           QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return std::nullopt;
        return bytes(*decoded);
    }
    if (key == u"asset"_s) {
        if (!value.isObject()) return std::nullopt;
        const QJsonObject ref = value.toObject();
        const auto size = wholeNumber(ref.value(u"size"_s));
        const QJsonValue digest = ref.value(u"digest"_s);
        if (ref.size() != 2 || !size || *size < 0 || !digest.isString() || !RecordNames::isDigest(digest.toString()))
            return std::nullopt;
        return asset({digest.toString(), *size});
    }
    return std::nullopt;
}

qint64 RecordValue::byteSize() const
{
    switch (kind()) {
    case Kind::String: return get<QString>()->size() * 3; // UTF-8 at most
    case Kind::Bytes: return get<QByteArray>()->size();
    case Kind::Asset: return 80;
    default: return 8;
    }
}

QJsonObject ServerRecord::fieldsJson(const RecordFields &fields)
{
    QJsonObject object;
    for (auto it = fields.begin(); it != fields.end(); ++it) object.insert(it.key(), it.value().toJson());
    return object;
}

std::optional<RecordFields> ServerRecord::fieldsFromJson(const QJsonValue &json)
{
    if (json.isUndefined()) return RecordFields{};
    if (!json.isObject()) return std::nullopt;
    RecordFields fields;
    const QJsonObject object = json.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!RecordNames::isName(it.key())) return std::nullopt;
        auto value = RecordValue::fromJson(it.value());
        if (!value) return std::nullopt;
        fields.insert(it.key(), std::move(*value));
    }
    return fields;
}

QJsonObject ServerRecord::toJson() const
{
    QJsonObject object{{u"name"_s, name}, {u"type"_s, type}};
    if (!tag.isEmpty()) object.insert(u"tag"_s, tag);
    if (!fields.isEmpty()) object.insert(u"fields"_s, fieldsJson(fields));
    if (!encrypted.isEmpty()) object.insert(u"encrypted"_s, fieldsJson(encrypted));
    return object;
}

std::optional<ServerRecord> ServerRecord::fromJson(const QJsonObject &json)
{
    ServerRecord record;
    const QJsonValue name = json.value(u"name"_s), type = json.value(u"type"_s), tag = json.value(u"tag"_s);
    if (!name.isString() || !type.isString() || !(tag.isUndefined() || tag.isString())) return std::nullopt;
    record.name = name.toString();
    record.type = type.toString();
    record.tag = tag.toString();
    if (!RecordNames::isName(record.name) || !(record.type.isEmpty() || RecordNames::isName(record.type))
        || record.tag.size() > 64)
        return std::nullopt;
    auto fields = fieldsFromJson(json.value(u"fields"_s));
    auto encrypted = fieldsFromJson(json.value(u"encrypted"_s));
    if (!fields || !encrypted) return std::nullopt;
    record.fields = std::move(*fields);
    record.encrypted = std::move(*encrypted);
    return record;
}

QStringList ServerRecord::assetDigests() const
{
    QStringList digests;
    for (const RecordFields *map : {&fields, &encrypted})
        for (const RecordValue &value : *map)
            if (const AssetRef *ref = value.get<AssetRef>()) digests.append(ref->digest);
    digests.removeDuplicates();
    return digests;
}

qint64 ServerRecord::byteSize() const
{
    qint64 size = name.size() + type.size() + tag.size();
    for (const RecordFields *map : {&fields, &encrypted})
        for (auto it = map->begin(); it != map->end(); ++it) size += it.key().size() + it.value().byteSize();
    return size;
}

namespace RecordNames {

bool isName(QStringView text)
{
    if (text.isEmpty() || text.size() > 255) return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || (c.unicode() >= 0x80 && c.unicode() < 0xa0)) return false;
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate()) return false;
            ++i;
        } else if (c.isLowSurrogate()) {
            return false;
        }
    }
    return text.toUtf8().size() <= 255;
}

bool isDigest(QStringView text)
{
    if (text.size() != 64) return false;
    for (QChar c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    return true;
}

QString digest(QByteArrayView bytes)
{
    return sha256Hex(QByteArray::fromRawData(bytes.data(), bytes.size()));
}

} // namespace RecordNames

} // namespace wenk

/*
 * Holds a client record's values, in a plain and an encrypted map that follow the same rules, and
 * stores its identity as compact JSON. Writing a value brings dates to one form; reading the
 * identity back rejects malformed input instead of filling gaps.
 */
#include "Cloud/CkRecord.h"

#include "Records/RecordRules.h"

#include <QHashFunctions>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace wenk {

const QString CkRecordNameZoneWideShare = shareRecordName;

// The zone is part of the hash, as records in different zones may share a name.
size_t qHash(const CkRecordID &id, size_t seed)
{
    return qHashMulti(seed, id.recordName, id.zoneID);
}

CkRecord::CkRecord(QString recordType, CkRecordID recordID) : m_type(std::move(recordType)), m_id(std::move(recordID)) {}

namespace {

void put(QMap<QString, CkValue> &map, const QString &key, const std::optional<CkValue> &value)
{
    // Setting nothing removes the key, so no empty entry is kept.
    if (!value) {
        map.remove(key);
        return;
    }
    // Dates are rebuilt as UTC with whole milliseconds: 14:00 at +02:00 is kept as 12:00 UTC.
    if (const QDateTime *date = std::get_if<QDateTime>(&*value))
        map.insert(key, QDateTime::fromMSecsSinceEpoch(date->toMSecsSinceEpoch(), Qt::UTC));
    else
        map.insert(key, *value);
}

std::optional<CkValue> get(const QMap<QString, CkValue> &map, const QString &key)
{
    const auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return *it;
}

} // namespace

std::optional<CkValue> CkRecord::value(const QString &key) const
{
    return get(m_fields, key);
}

void CkRecord::setValue(const QString &key, const std::optional<CkValue> &value)
{
    put(m_fields, key, value);
}

std::optional<CkValue> CkRecord::encryptedValue(const QString &key) const
{
    return get(m_encrypted, key);
}

void CkRecord::setEncryptedValue(const QString &key, const std::optional<CkValue> &value)
{
    put(m_encrypted, key, value);
}

// Saves identity and change tag only; field values are not included.
QByteArray CkRecord::encodeSystemFields() const
{
    QJsonObject object{{u"name"_s, m_id.recordName},
                       {u"zone"_s, m_id.zoneID.name},
                       {u"owner"_s, m_id.zoneID.owner},
                       {u"type"_s, m_type}};
    if (m_tag) object.insert(u"tag"_s, *m_tag);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<CkRecord> CkRecord::fromSystemFields(const QByteArray &bytes)
{
    // Oversized input is refused before any parsing.
    if (bytes.size() > 4096) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    for (const char *key : {"name", "zone", "owner", "type"})
        if (!object.value(QLatin1StringView(key)).isString()) return std::nullopt;
    const QJsonValue tag = object.value(u"tag"_s);
    // The tag may be absent, as for a record without one, but a present tag of another type, null
    // included, is refused.
    if (!tag.isUndefined() && !tag.isString()) return std::nullopt;
    CkRecord record(object.value(u"type"_s).toString(),
                    {object.value(u"name"_s).toString(),
                     {object.value(u"zone"_s).toString(), object.value(u"owner"_s).toString()}});
    if (tag.isString()) record.m_tag = tag.toString();
    return record;
}

CkError::CkError(int code, const QString &message, std::optional<CkRecord> serverRecord, int retryAfterSeconds)
    : Error(message), m_code(code), m_serverRecord(std::move(serverRecord)), m_retryAfter(retryAfterSeconds)
{
}

} // namespace wenk

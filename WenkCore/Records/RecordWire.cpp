#include "Records/RecordWire.h"

using namespace Qt::StringLiterals;

namespace wenk::RecordWire {

std::optional<QString> text(const QJsonObject &object, const QString &key, qsizetype maxSize)
{
    const QJsonValue value = object.value(key);
    if (!value.isString() || value.toString().size() > maxSize) return std::nullopt;
    return value.toString();
}

QJsonObject zone(const ZoneId &zone)
{
    return {{u"name"_s, zone.name}, {u"owner"_s, zone.owner}};
}

std::optional<ZoneId> zone(const QJsonValue &json)
{
    const QJsonObject object = json.toObject();
    const auto name = text(object, u"name"_s, 255), owner = text(object, u"owner"_s, 255);
    if (!json.isObject() || !name || !owner || !RecordNames::isName(*name) || !RecordNames::isName(*owner))
        return std::nullopt;
    return ZoneId{*name, *owner};
}

QJsonArray zones(const QList<ZoneId> &list)
{
    QJsonArray array;
    for (const ZoneId &z : list) array.append(zone(z));
    return array;
}

std::optional<QList<ZoneId>> zones(const QJsonValue &json)
{
    if (!json.isArray()) return std::nullopt;
    QList<ZoneId> list;
    for (const QJsonValue &item : json.toArray()) {
        auto z = zone(item);
        if (!z) return std::nullopt;
        list.append(*z);
    }
    return list;
}

QString scope(RecordScope scope)
{
    return scope == RecordScope::Private ? u"private"_s : u"shared"_s;
}

std::optional<RecordScope> scope(const QJsonValue &json)
{
    if (json.toString() == u"private"_s) return RecordScope::Private;
    if (json.toString() == u"shared"_s) return RecordScope::Shared;
    return std::nullopt;
}

QString policy(SavePolicy policy)
{
    return policy == SavePolicy::IfServerRecordUnchanged ? u"ifUnchanged"_s : u"allKeys"_s;
}

std::optional<SavePolicy> policy(const QJsonValue &json)
{
    if (json.isUndefined() || json.toString() == u"ifUnchanged"_s) return SavePolicy::IfServerRecordUnchanged;
    if (json.toString() == u"allKeys"_s) return SavePolicy::AllKeys;
    return std::nullopt;
}

QJsonObject problem(const RecordProblem &p)
{
    QJsonObject object{{u"code"_s, p.code}, {u"message"_s, p.message}};
    if (p.serverRecord) object.insert(u"serverRecord"_s, p.serverRecord->toJson());
    if (p.retryAfterSeconds > 0) object.insert(u"retryAfter"_s, p.retryAfterSeconds);
    return object;
}

std::optional<RecordProblem> problem(const QJsonValue &json)
{
    const QJsonObject object = json.toObject();
    const QJsonValue code = object.value(u"code"_s);
    const auto message = text(object, u"message"_s);
    if (!json.isObject() || !code.isDouble() || code.toDouble() != double(code.toInt()) || !message) return std::nullopt;
    RecordProblem p{code.toInt(), *message, std::nullopt, 0};
    if (object.contains(u"serverRecord"_s)) {
        p.serverRecord = ServerRecord::fromJson(object.value(u"serverRecord"_s).toObject());
        if (!p.serverRecord) return std::nullopt;
    }
    const QJsonValue retry = object.value(u"retryAfter"_s);
    if (retry.isDouble()) p.retryAfterSeconds = std::clamp(retry.toInt(), 0, 86400);
    return p;
}

QJsonArray saves(const QList<RecordSave> &list)
{
    QJsonArray array;
    for (const RecordSave &save : list) array.append(QJsonObject{{u"zone"_s, zone(save.zone)}, {u"record"_s, save.record.toJson()}});
    return array;
}

std::optional<QList<RecordSave>> saves(const QJsonValue &json)
{
    if (json.isUndefined()) return QList<RecordSave>{};
    if (!json.isArray()) return std::nullopt;
    QList<RecordSave> list;
    for (const QJsonValue &item : json.toArray()) {
        const QJsonObject object = item.toObject();
        auto z = zone(object.value(u"zone"_s));
        auto record = ServerRecord::fromJson(object.value(u"record"_s).toObject());
        if (!z || !record) return std::nullopt;
        list.append({*z, std::move(*record)});
    }
    return list;
}

QJsonArray deletions(const QList<RecordDeletion> &list)
{
    QJsonArray array;
    for (const RecordDeletion &d : list) {
        QJsonObject object{{u"zone"_s, zone(d.zone)}, {u"name"_s, d.name}};
        if (d.tag) object.insert(u"tag"_s, *d.tag);
        array.append(object);
    }
    return array;
}

std::optional<QList<RecordDeletion>> deletions(const QJsonValue &json)
{
    if (json.isUndefined()) return QList<RecordDeletion>{};
    if (!json.isArray()) return std::nullopt;
    QList<RecordDeletion> list;
    for (const QJsonValue &item : json.toArray()) {
        const QJsonObject object = item.toObject();
        auto z = zone(object.value(u"zone"_s));
        auto name = text(object, u"name"_s, 255);
        if (!z || !name || !RecordNames::isName(*name)) return std::nullopt;
        std::optional<QString> tag;
        if (object.contains(u"tag"_s)) {
            const auto given = text(object, u"tag"_s, 255);
            if (!given) return std::nullopt;
            tag = *given;
        }
        list.append({*z, *name, tag});
    }
    return list;
}

QJsonObject modifyResult(const ModifyResult &result)
{
    QJsonArray saved, deleted;
    for (qsizetype i = 0; i < result.saved.size(); ++i) {
        if (result.saved[i]) saved.append(QJsonObject{{u"record"_s, result.saved[i]->toJson()}});
        else saved.append(QJsonObject{{u"error"_s, problem(result.saveProblems[i].value_or(RecordProblem{}))}});
    }
    for (const auto &p : result.deleteProblems) deleted.append(p ? QJsonValue(QJsonObject{{u"error"_s, problem(*p)}}) : QJsonValue());
    return {{u"saves"_s, saved}, {u"deletes"_s, deleted}};
}

std::optional<ModifyResult> modifyResult(const QJsonObject &json)
{
    if (!json.value(u"saves"_s).isArray() || !json.value(u"deletes"_s).isArray()) return std::nullopt;
    ModifyResult result;
    for (const QJsonValue &item : json.value(u"saves"_s).toArray()) {
        const QJsonObject object = item.toObject();
        if (object.contains(u"record"_s)) {
            auto record = ServerRecord::fromJson(object.value(u"record"_s).toObject());
            if (!record) return std::nullopt;
            result.saved.append(std::move(*record));
            result.saveProblems.append(std::nullopt);
        } else {
            auto p = problem(object.value(u"error"_s));
            if (!p) return std::nullopt;
            result.saved.append(std::nullopt);
            result.saveProblems.append(std::move(*p));
        }
    }
    for (const QJsonValue &item : json.value(u"deletes"_s).toArray()) {
        if (item.isNull()) {
            result.deleteProblems.append(std::nullopt);
            continue;
        }
        auto p = problem(item.toObject().value(u"error"_s));
        if (!p) return std::nullopt;
        result.deleteProblems.append(std::move(*p));
    }
    return result;
}

QJsonObject changesPage(const ChangesPage &page)
{
    QJsonArray changes, deleted;
    for (const RecordChange &change : page.changes) {
        QJsonObject object{{u"zone"_s, zone(change.zone)}, {u"name"_s, change.name}, {u"type"_s, change.type}};
        if (change.record) object.insert(u"record"_s, change.record->toJson());
        changes.append(object);
    }
    for (const ZoneDeletion &d : page.deletedZones)
        deleted.append(QJsonObject{{u"zone"_s, zone(d.zone)}, {u"reason"_s, d.reason}});
    return {{u"changes"_s, changes},
            {u"deletedZones"_s, deleted},
            {u"token"_s, QString::fromLatin1(page.token)},
            {u"moreComing"_s, page.moreComing}};
}

std::optional<ChangesPage> changesPage(const QJsonObject &json)
{
    ChangesPage page;
    const auto token = text(json, u"token"_s, 8 << 20);
    if (!json.value(u"changes"_s).isArray() || !json.value(u"deletedZones"_s).isArray() || !token
        || !json.value(u"moreComing"_s).isBool())
        return std::nullopt;
    page.token = token->toLatin1();
    page.moreComing = json.value(u"moreComing"_s).toBool();
    for (const QJsonValue &item : json.value(u"changes"_s).toArray()) {
        const QJsonObject object = item.toObject();
        auto z = zone(object.value(u"zone"_s));
        auto name = text(object, u"name"_s, 255), type = text(object, u"type"_s, 255);
        if (!z || !name || !type) return std::nullopt;
        RecordChange change{*z, *name, *type, std::nullopt};
        if (object.contains(u"record"_s)) {
            change.record = ServerRecord::fromJson(object.value(u"record"_s).toObject());
            if (!change.record) return std::nullopt;
        }
        page.changes.append(std::move(change));
    }
    for (const QJsonValue &item : json.value(u"deletedZones"_s).toArray()) {
        auto z = zone(item.toObject().value(u"zone"_s));
        auto reason = text(item.toObject(), u"reason"_s, 64);
        if (!z || !reason) return std::nullopt;
        page.deletedZones.append({*z, *reason});
    }
    return page;
}

QJsonObject shareMetadata(const ShareMetadata &metadata)
{
    return {{u"zone"_s, zone(metadata.zone)},
            {u"title"_s, metadata.title},
            {u"permission"_s, metadata.permission},
            {u"status"_s, metadata.status}};
}

std::optional<ShareMetadata> shareMetadata(const QJsonObject &json)
{
    auto z = zone(json.value(u"zone"_s));
    auto title = text(json, u"title"_s), permission = text(json, u"permission"_s, 32), status = text(json, u"status"_s, 32);
    if (!z || !title || !permission || !status) return std::nullopt;
    return ShareMetadata{*z, *title, *permission, *status};
}

} // namespace wenk::RecordWire

/*
 * Turns zones, save and delete requests, their results, pages of changes and share metadata into
 * JSON and back. Several kinds have two forms, compact text and Qt's JSON objects; there the text
 * writer does the work and the object writer parses its output, so the layout is set in one place.
 * The reading helpers work on one shared JsonReader and signal a bad value by failing it, which
 * ends the enclosing loops too. Reading is all or nothing: one bad item gives nullopt for the
 * whole value, while unknown keys are passed over.
 */
#include "Records/RecordWire.h"

#include "Records/JsonReader.h"
#include "Records/JsonText.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace wenk::RecordWire {

// A missing key gives nothing, as does a value that is no string. The limit counts UTF-16 units,
// not bytes.
std::optional<QString> text(const QJsonObject &object, const QString &key, qsizetype maxSize)
{
    const QJsonValue value = object.value(key);
    if (!value.isString() || value.toString().size() > maxSize) return std::nullopt;
    return value.toString();
}

namespace {

// Writes the keys in sorted order, as the other text writers here do. QJsonObject keeps its keys
// sorted as well, so text and object forms list them alike.
void appendZone(QByteArray &out, const ZoneId &zone)
{
    out += "{\"name\":";
    JsonText::appendString(out, zone.name);
    out += ",\"owner\":";
    JsonText::appendString(out, zone.owner);
    out += '}';
}

void appendProblem(QByteArray &out, const RecordProblem &p)
{
    out += "{\"code\":";
    out += QByteArray::number(p.code);
    out += ",\"message\":";
    JsonText::appendString(out, p.message);
    // Zero or less means no wait and is left out; problem() starts from 0 when the key is absent,
    // so the meaning survives the round trip.
    if (p.retryAfterSeconds > 0) {
        out += ",\"retryAfter\":";
        out += QByteArray::number(p.retryAfterSeconds);
    }
    if (p.serverRecord) {
        out += ",\"serverRecord\":";
        p.serverRecord->appendJson(out);
    }
    out += '}';
}

// Items of an array, each written by `write`, comma-separated.
template <typename List, typename Write>
void appendArray(QByteArray &out, const List &list, Write write)
{
    // `write` gets the index rather than the item, so a caller can look into a second list at the
    // same position, as modifyAnswer does.
    out += '[';
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0) out += ',';
        write(i);
    }
    out += ']';
}

// Meant for text that the writers here produced: text that does not parse would come back as an
// empty object, with no sign of the error.
QJsonObject objectOf(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// A string of at most `maxSize` characters.
std::optional<QString> readText(JsonReader &reader, qsizetype maxSize)
{
    // The size is in UTF-16 units, so this is a looser limit than that of a name: 200 letters "é"
    // pass a limit of 255 here, but take 400 UTF-8 bytes and are refused by RecordNames::isName.
    // Callers that need a name must check it themselves.
    auto text = reader.string();
    if (!text || text->size() > maxSize) {
        reader.fail();
        return std::nullopt;
    }
    return text;
}

// Takes the two keys in either order. If a key is handed out twice, the later value replaces the
// earlier one.
std::optional<ZoneId> readZone(JsonReader &reader)
{
    if (!reader.beginObject()) return std::nullopt;
    std::optional<QString> name, owner;
    QByteArrayView key;
    while (reader.nextKey(key)) {
        if (key == "name") name = readText(reader, 255);
        else if (key == "owner") owner = readText(reader, 255);
        else reader.skip();
        if (reader.failed()) return std::nullopt;
    }
    // A zone lacking a part is as bad as one with an invalid name. Failing the reader, and not
    // just returning nothing, makes the readObject loop around this call stop as well.
    if (reader.failed() || !name || !owner || !RecordNames::isName(*name) || !RecordNames::isName(*owner)) {
        reader.fail();
        return std::nullopt;
    }
    return ZoneId{*name, *owner};
}

// An array of items, each read by `item` (which fails the reader or gives nothing on a bad one).
template <typename T, typename Item>
std::optional<QList<T>> readList(JsonReader &reader, Item item)
{
    // An empty array gives an empty list, which differs from nothing. A bad item is not left out:
    // it fails the reader and drops the items read before it.
    if (!reader.beginArray()) return std::nullopt;
    QList<T> list;
    while (reader.nextItem()) {
        std::optional<T> one = item();
        if (!one) {
            reader.fail();
            return std::nullopt;
        }
        list.append(std::move(*one));
    }
    // The loop also ends when the reader fails between items, so a broken array must be told apart
    // here from one that reached its end.
    if (reader.failed()) return std::nullopt;
    return list;
}

// An object's keys in turn: `field` reads the value of the ones it knows
// and returns false for the others, which are passed over.
template <typename Field>
bool readObject(JsonReader &reader, Field field)
{
    if (!reader.beginObject()) return false;
    QByteArrayView key;
    while (reader.nextKey(key)) {
        // `field` must either read the whole value and return true, or return false with the value
        // untouched. Reading and then returning false would make skip() pass over something else.
        if (!field(key)) reader.skip();
        if (reader.failed()) return false;
    }
    return !reader.failed();
}

// Zone and record may come in either order, so their presence is checked only once the object has
// ended.
std::optional<QList<RecordSave>> readSaves(JsonReader &reader)
{
    return readList<RecordSave>(reader, [&]() -> std::optional<RecordSave> {
        std::optional<ZoneId> zone;
        std::optional<ServerRecord> record;
        const bool read = readObject(reader, [&](QByteArrayView key) {
            if (key == "zone") zone = readZone(reader);
            else if (key == "record") record = ServerRecord::read(reader);
            else return false;
            return true;
        });
        if (!read || !zone || !record) return std::nullopt;
        return RecordSave{std::move(*zone), std::move(*record)};
    });
}

// The tag is the one optional part. Left out, it stays unset, which is not the same as an empty
// tag; a tag that cannot be read as text fails the list instead of counting as absent.
std::optional<QList<RecordDeletion>> readDeletions(JsonReader &reader)
{
    return readList<RecordDeletion>(reader, [&]() -> std::optional<RecordDeletion> {
        std::optional<ZoneId> zone;
        std::optional<QString> name, tag;
        const bool read = readObject(reader, [&](QByteArrayView key) {
            if (key == "zone") zone = readZone(reader);
            else if (key == "name") name = readText(reader, 255);
            else if (key == "tag") tag = readText(reader, 255);
            else return false;
            return true;
        });
        if (!read || !zone || !name || !RecordNames::isName(*name)) return std::nullopt;
        return RecordDeletion{std::move(*zone), std::move(*name), std::move(tag)};
    });
}

// A value of Qt's read as text by `read`, which must take all of it.
template <typename Read>
auto readValue(const QJsonValue &json, Read read)
{
    // Printing the value to text first lets the same reader functions serve both forms, so both
    // accept and refuse the same things.
    return JsonReader::readAll(JsonReader::textOf(json), read);
}

} // namespace

QJsonObject zone(const ZoneId &zone)
{
    return {{u"name"_s, zone.name}, {u"owner"_s, zone.owner}};
}

std::optional<ZoneId> zone(const QJsonValue &json)
{
    return readValue(json, readZone);
}

QJsonArray zones(const QList<ZoneId> &list)
{
    QJsonArray array;
    for (const ZoneId &z : list) array.append(zone(z));
    return array;
}

// An empty array gives an empty list, but an undefined value gives nothing, unlike in saves() and
// deletions(), where it stands for an empty list.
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

// There is no default: a value that is no string, or is any other word, gives nothing.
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
    // Undefined is what QJsonObject returns for an absent key, so leaving the policy out selects
    // the unchanged check. A JSON null is not undefined and is refused.
    if (json.isUndefined() || json.toString() == u"ifUnchanged"_s) return SavePolicy::IfServerRecordUnchanged;
    if (json.toString() == u"allKeys"_s) return SavePolicy::AllKeys;
    return std::nullopt;
}

QJsonObject problem(const RecordProblem &p)
{
    QByteArray bytes;
    appendProblem(bytes, p);
    return objectOf(bytes);
}

std::optional<RecordProblem> problem(const QJsonValue &json)
{
    const QJsonObject object = json.toObject();
    const QJsonValue code = object.value(u"code"_s);
    const auto message = text(object, u"message"_s);
    // The comparison admits only whole numbers that fit an int. For 2.5, toInt() falls back to 0,
    // and 2.5 differs from 0.0, so the problem is refused; 404 compares equal and passes.
    if (!json.isObject() || !code.isDouble() || code.toDouble() != double(code.toInt()) || !message) return std::nullopt;
    RecordProblem p{code.toInt(), *message, std::nullopt, 0};
    // The record may be absent, but one that is present and does not read makes the whole problem
    // unreadable rather than being dropped.
    if (object.contains(u"serverRecord"_s)) {
        p.serverRecord = ServerRecord::fromJson(object.value(u"serverRecord"_s).toObject());
        if (!p.serverRecord) return std::nullopt;
    }
    const QJsonValue retry = object.value(u"retryAfter"_s);
    // Unlike the code, the delay is brought into range instead of refused: -5 becomes 0 and 100000
    // becomes 86400. A fraction such as 1.5 is no whole number and counts as 0.
    if (retry.isDouble()) p.retryAfterSeconds = std::clamp(retry.toInt(), 0, 86400);
    return p;
}

QJsonArray saves(const QList<RecordSave> &list)
{
    // Scope, policy and the empty deletions only fill up the request; just the "saves" array is
    // taken out of it.
    return objectOf(modifyRequest(RecordScope::Private, SavePolicy::IfServerRecordUnchanged, list, {}))
        .value(u"saves"_s)
        .toArray();
}

std::optional<QList<RecordSave>> saves(const QJsonValue &json)
{
    // An absent key means nothing to save. Any other value has to be an array of valid saves.
    if (json.isUndefined()) return QList<RecordSave>{};
    return readValue(json, readSaves);
}

QJsonArray deletions(const QList<RecordDeletion> &list)
{
    // The counterpart of saves(): a whole request is written and only its "deletes" array kept.
    return objectOf(modifyRequest(RecordScope::Private, SavePolicy::IfServerRecordUnchanged, {}, list))
        .value(u"deletes"_s)
        .toArray();
}

QByteArray modifyRequest(RecordScope scope, SavePolicy policy, const QList<RecordSave> &saves,
                         const QList<RecordDeletion> &deletions)
{
    QByteArray out;
    out += "{\"deletes\":";
    appendArray(out, deletions, [&](qsizetype i) {
        const RecordDeletion &d = deletions[i];
        out += "{\"name\":";
        JsonText::appendString(out, d.name);
        // An unset tag leaves out the key, while an empty one is written as an empty string;
        // readDeletions keeps the two apart in the same way.
        if (d.tag) {
            out += ",\"tag\":";
            JsonText::appendString(out, *d.tag);
        }
        out += ",\"zone\":";
        appendZone(out, d.zone);
        out += '}';
    });
    out += ",\"policy\":";
    // The qualified name is needed because the parameter `policy` hides the function of that name;
    // the same goes for `scope` below.
    JsonText::appendString(out, RecordWire::policy(policy));
    out += ",\"saves\":";
    appendArray(out, saves, [&](qsizetype i) {
        out += "{\"record\":";
        // Called with its default, so the encrypted values go along with the plain fields.
        saves[i].record.appendJson(out);
        out += ",\"zone\":";
        appendZone(out, saves[i].zone);
        out += '}';
    });
    out += ",\"scope\":";
    JsonText::appendString(out, RecordWire::scope(scope));
    out += '}';
    return out;
}

std::optional<QList<RecordDeletion>> deletions(const QJsonValue &json)
{
    if (json.isUndefined()) return QList<RecordDeletion>{};
    return readValue(json, readDeletions);
}

// Only the scope is required. Without a policy or one of the lists, the request keeps what
// ModifyRequest starts with.
std::optional<ModifyRequest> modifyRequest(QByteArrayView json)
{
    JsonReader reader(json);
    ModifyRequest request;
    bool scoped = false;
    const bool read = readObject(reader, [&](QByteArrayView key) {
        if (key == "scope" || key == "policy") {
            const auto text = reader.string();
            // At most one of `s` and `p` is set, depending on the key. For "policy" with
            // "allKeys", `s` is empty and `p` is AllKeys; for "scope" with "allKeys" both are
            // empty, and the request fails.
            const auto s = key == "scope" && text ? scope(*text) : std::nullopt;
            const auto p = key == "policy" && text ? policy(*text) : std::nullopt;
            if (s) request.scope = *s;
            if (p) request.policy = *p;
            if (!s && !p) reader.fail();
            scoped = scoped || s;
        } else if (key == "saves") {
            if (auto saves = readSaves(reader)) request.saves = std::move(*saves);
        } else if (key == "deletes") {
            if (auto deletions = readDeletions(reader)) request.deletions = std::move(*deletions);
        } else {
            return false;
        }
        return true;
    });
    // finished() is asked as well, so that text following the object refuses the request.
    if (!read || !scoped || !reader.finished()) return std::nullopt;
    return request;
}

QJsonObject modifyResult(const ModifyResult &result)
{
    return objectOf(modifyAnswer(result));
}

QByteArray modifyAnswer(const ModifyResult &result)
{
    QByteArray out;
    out += "{\"deletes\":";
    appendArray(out, result.deleteProblems, [&](qsizetype i) {
        const auto &p = result.deleteProblems[i];
        // Deletions are answered by position, so a successful one still needs its place in the
        // array; null holds it.
        if (!p) {
            out += "null";
            return;
        }
        out += "{\"error\":";
        appendProblem(out, *p);
        out += '}';
    });
    out += ",\"saves\":";
    appendArray(out, result.saved, [&](qsizetype i) {
        if (result.saved[i]) {
            out += "{\"record\":";
            result.saved[i]->appendJson(out);
        } else {
            out += "{\"error\":";
            // `saved` and `saveProblems` run in parallel. If the second is shorter or has no
            // problem at this index, a default RecordProblem is written, because modifyResult
            // refuses an entry with neither record nor error.
            appendProblem(out, result.saveProblems.value(i).value_or(RecordProblem{}));
        }
        out += '}';
    });
    out += '}';
    return out;
}

std::optional<ModifyResult> modifyResult(const QJsonObject &json)
{
    // Both arrays must be there, even if empty.
    if (!json.value(u"saves"_s).isArray() || !json.value(u"deletes"_s).isArray()) return std::nullopt;
    ModifyResult result;
    for (const QJsonValue &item : json.value(u"saves"_s).toArray()) {
        const QJsonObject object = item.toObject();
        // Each entry adds to both lists, which keeps them equally long with one side set per
        // index. A record followed by an error gives saved = {record, nothing} and saveProblems =
        // {nothing, problem}. Where both keys are present, the record wins.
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
    return objectOf(changesAnswer(page));
}

QByteArray changesAnswer(const ChangesPage &page)
{
    QByteArray out;
    out += "{\"changes\":";
    appendArray(out, page.changes, [&](qsizetype i) {
        const RecordChange &change = page.changes[i];
        out += "{\"name\":";
        JsonText::appendString(out, change.name);
        // A change without a record goes out with just its name, type and zone; changesPage leaves
        // `record` unset when the key is absent.
        if (change.record) {
            out += ",\"record\":";
            change.record->appendJson(out);
        }
        out += ",\"type\":";
        JsonText::appendString(out, change.type);
        out += ",\"zone\":";
        appendZone(out, change.zone);
        out += '}';
    });
    out += ",\"deletedZones\":";
    appendArray(out, page.deletedZones, [&](qsizetype i) {
        out += "{\"reason\":";
        JsonText::appendString(out, page.deletedZones[i].reason);
        out += ",\"zone\":";
        appendZone(out, page.deletedZones[i].zone);
        out += '}';
    });
    out += page.moreComing ? ",\"moreComing\":true" : ",\"moreComing\":false";
    out += ",\"token\":";
    // The token is bytes, not text. Latin-1 maps each byte to the character of the same number, so
    // byte 0xE9 travels as U+00E9 and toLatin1() in changesPage turns it back into 0xE9.
    JsonText::appendString(out, QString::fromLatin1(page.token));
    out += '}';
    return out;
}

std::optional<ChangesPage> changesPage(const QJsonObject &json)
{
    // Goes through text so that the streaming reader below decides for both forms.
    return changesPage(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

std::optional<ChangesPage> changesPage(QByteArrayView json)
{
    JsonReader reader(json);
    ChangesPage page;
    std::optional<QString> token;
    std::optional<bool> moreComing;
    // An empty list in the page cannot show whether its key was present, so these flags record
    // that each array was read.
    bool changes = false, deletedZones = false;
    const auto readChange = [&]() -> std::optional<RecordChange> {
        std::optional<ZoneId> zone;
        std::optional<QString> name, type;
        std::optional<ServerRecord> record;
        const bool read = readObject(reader, [&](QByteArrayView key) {
            if (key == "zone") zone = readZone(reader);
            else if (key == "name") name = readText(reader, 255);
            else if (key == "type") type = readText(reader, 255);
            else if (key == "record") record = ServerRecord::read(reader);
            else return false;
            return true;
        });
        // The record is deliberately not among the required parts, as changesAnswer leaves it out
        // for a change that has none.
        if (!read || !zone || !name || !type) return std::nullopt;
        return RecordChange{std::move(*zone), std::move(*name), std::move(*type), std::move(record)};
    };
    const auto readDeletedZone = [&]() -> std::optional<ZoneDeletion> {
        std::optional<ZoneId> zone;
        std::optional<QString> reason;
        const bool read = readObject(reader, [&](QByteArrayView key) {
            if (key == "zone") zone = readZone(reader);
            else if (key == "reason") reason = readText(reader, 64);
            else return false;
            return true;
        });
        if (!read || !zone || !reason) return std::nullopt;
        return ZoneDeletion{std::move(*zone), std::move(*reason)};
    };
    const bool read = readObject(reader, [&](QByteArrayView key) {
        if (key == "changes") {
            auto list = readList<RecordChange>(reader, readChange);
            if (list) page.changes = std::move(*list);
            // Moving the list out leaves the optional itself set, so this is still true after a
            // successful read.
            changes = bool(list);
        } else if (key == "deletedZones") {
            auto list = readList<ZoneDeletion>(reader, readDeletedZone);
            if (list) page.deletedZones = std::move(*list);
            deletedZones = bool(list);
        } else if (key == "token") {
            // The limit is 8388608 characters, far above that of the other texts, and it counts
            // characters after JSON unescaping.
            token = readText(reader, 8 << 20);
        } else if (key == "moreComing") {
            moreComing = reader.boolean();
        } else {
            return false;
        }
        return true;
    });
    // All four keys are required, so a page cut down to its changes is not mistaken for a last
    // page without a token.
    if (!read || !reader.finished() || !changes || !deletedZones || !token || !moreComing) return std::nullopt;
    // Exact for characters up to U+00FF, which is the range changesAnswer writes.
    page.token = token->toLatin1();
    page.moreComing = *moreComing;
    return page;
}

QJsonObject shareMetadata(const ShareMetadata &metadata)
{
    return {{u"zone"_s, zone(metadata.zone)},
            {u"title"_s, metadata.title},
            {u"permission"_s, metadata.permission},
            {u"status"_s, metadata.status}};
}

// All four parts are required. Permission and status are limited to 32 characters but not compared
// with known words, so the caller must be ready for values it does not recognise.
std::optional<ShareMetadata> shareMetadata(const QJsonObject &json)
{
    auto z = zone(json.value(u"zone"_s));
    auto title = text(json, u"title"_s), permission = text(json, u"permission"_s, 32), status = text(json, u"status"_s, 32);
    if (!z || !title || !permission || !status) return std::nullopt;
    return ShareMetadata{*z, *title, *permission, *status};
}

} // namespace wenk::RecordWire

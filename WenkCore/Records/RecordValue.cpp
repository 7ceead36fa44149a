/*
 * Turns record values and whole records into compact JSON text and back, and measures and checks
 * what goes into them. Writing runs down from ServerRecord::appendJson through appendFieldsJson to
 * RecordValue::appendJson, each appending to one shared buffer; the QJsonObject forms are made by
 * parsing that text. Reading goes the same way with one JsonReader handed down: a level that meets
 * bad input calls fail() on it and returns nothing, and the levels above test that and give up the
 * whole record. The RecordNames functions at the end decide which names and digests the readers
 * accept.
 */
#include "Records/RecordValue.h"

#include "Platform/ContentHash.h"
#include "Records/JsonReader.h"
#include "Records/JsonText.h"

#include <QJsonDocument>

#include <QHashFunctions>
#include <QJsonArray>
#include <QTimeZone>

#include <array>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace Qt::StringLiterals;

namespace wenk {

size_t qHash(const ZoneId &zone, size_t seed)
{
    // Both parts go into the hash, since two owners may each have a zone of the same name.
    return qHashMulti(seed, zone.owner, zone.name);
}

RecordValue RecordValue::date(const QDateTime &date)
{
    // The time is rebuilt from its milliseconds in UTC, so the sender's time zone is dropped and
    // the value equals what appendJson and readPayload give back. The index 4 picks the payload's
    // alternative by position and must follow any reordering of them.
    return RecordValue(Payload(std::in_place_index<4>, QDateTime::fromMSecsSinceEpoch(date.toMSecsSinceEpoch(), Qt::UTC)));
}

QJsonObject RecordValue::toJson() const
{
    QByteArray bytes;
    appendJson(bytes);
    return QJsonDocument::fromJson(bytes).object();
}

// Writes an object with one key that names the kind, such as {"int":"42"}. A new kind needs a case
// here, a name in kindNamed and a branch in readPayload.
void RecordValue::appendJson(QByteArray &out) const
{
    switch (kind()) {
    case Kind::String:
        out += "{\"string\":";
        JsonText::appendString(out, *get<QString>());
        break;
    case Kind::Int:
        // Written as a string because a JSON number is commonly read as a double, which cannot
        // hold every 64-bit integer: 9007199254740993 would come back as 9007199254740992.
        out += "{\"int\":\"";
        out += QByteArray::number(*get<qint64>());
        out += '"';
        break;
    case Kind::Double:
        out += "{\"double\":";
        JsonText::appendNumber(out, *get<double>());
        break;
    case Kind::Bool: out += *get<bool>() ? "{\"bool\":true" : "{\"bool\":false"; break;
    case Kind::Date:
        // Milliseconds stay exact in a double up to 2^53, which is some 285,000 years from 1970;
        // readPayload takes them back through wholeNumber, which has the same bound.
        out += "{\"date\":";
        JsonText::appendNumber(out, double(get<QDateTime>()->toMSecsSinceEpoch()));
        break;
    case Kind::Bytes:
        out += "{\"bytes\":\"";
        out += get<QByteArray>()->toBase64();
        out += '"';
        break;
    case Kind::Asset:
        out += "{\"asset\":{\"digest\":";
        JsonText::appendString(out, get<AssetRef>()->digest);
        out += ",\"size\":";
        JsonText::appendNumber(out, double(get<AssetRef>()->size));
        out += '}';
        break;
    }
    // Closes the outer object that each case left open; the asset case has closed its inner one
    // itself.
    out += '}';
}

namespace {

// A JSON number that is a whole number a double holds exactly.
std::optional<qint64> wholeNumber(std::optional<double> d)
{
    constexpr double limit = 9007199254740992.0; // 2^53
    // The range is tested before the cast because converting a double that does not fit a qint64
    // is undefined. 1.5 fails on the floor comparison; infinities and NaN fail on isfinite.
    if (!d || !std::isfinite(*d) || std::floor(*d) != *d || *d > limit || *d < -limit) return std::nullopt;
    return qint64(*d);
}

// Decimal digits with an optional sign only; toLongLong alone takes blanks.
std::optional<qint64> decimal(QByteArrayView text)
{
    // The longest qint64, -9223372036854775808, has exactly 20 characters.
    if (text.isEmpty() || text.size() > 20) return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A minus counts only in first place and with something after it, so "-", "+5" and " 5"
        // are all refused.
        if (!(c >= '0' && c <= '9') && !(i == 0 && c == '-' && text.size() > 1)) return std::nullopt;
    }
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    // Twenty digits can pass the loop and still overflow, as 99999999999999999999 does.
    if (!ok) return std::nullopt;
    return n;
}

// Standard base64 with its padding and no stray bits, as appendJson writes
// it, decoded in one pass; nothing for any other text, which Qt's decoder
// then reads (its loop cost more than all the rest of an attachment's record).
std::optional<QByteArray> canonicalBase64(QByteArrayView text)
{
    // Maps a byte to its six bits, and every byte outside the alphabet to -1. '=' is one of those,
    // so padding anywhere but at the end is refused like a stray character.
    static constexpr auto sextets = [] {
        std::array<signed char, 256> table{};
        table.fill(-1);
        const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        return table;
    }();
    // Empty text passes this test and decodes to an empty array.
    if (text.size() % 4 != 0) return std::nullopt;
    const auto *in = reinterpret_cast<const unsigned char *>(text.data());
    const qsizetype padding = text.endsWith("==") ? 2 : text.endsWith('=') ? 1 : 0;
    // "TWE=" gives 4 / 4 * 3 - 1 = 2 bytes. The buffer can start uninitialized because a returned
    // array has had each byte written, and a refused one is dropped.
    QByteArray out(text.size() / 4 * 3 - padding, Qt::Uninitialized);
    auto *at = reinterpret_cast<unsigned char *>(out.data());
    // A padded last group is left out of the fast loop and handled after it.
    const qsizetype whole = padding ? text.size() - 4 : text.size();
    for (qsizetype i = 0; i < whole; i += 4) {
        const int a = sextets[in[i]], b = sextets[in[i + 1]], c = sextets[in[i + 2]], d = sextets[in[i + 3]];
        // -1 has its sign bit set, so a single test of the combined value catches a bad character
        // in any of the four places.
        if ((a | b | c | d) < 0) return std::nullopt;
        const std::uint32_t bits = std::uint32_t(a) << 18 | std::uint32_t(b) << 12 | std::uint32_t(c) << 6 | std::uint32_t(d);
        *at++ = static_cast<unsigned char>(bits >> 16);
        *at++ = static_cast<unsigned char>(bits >> 8);
        *at++ = static_cast<unsigned char>(bits);
    }
    if (padding) {
        const unsigned char *last = in + whole;
        const int a = sextets[last[0]], b = sextets[last[1]];
        const int c = padding == 1 ? sextets[last[2]] : 0;
        if ((a | b | c) < 0) return std::nullopt;
        // Two characters carry 12 bits for one byte, so the low four must be zero: "TQ==" is the
        // byte 77, while "TR==" would decode to the same byte and is refused here. With one '=',
        // 18 bits carry two bytes and the low two must be zero.
        if (padding == 2 && (b & 0x0f) != 0) return std::nullopt;
        if (padding == 1 && (c & 0x03) != 0) return std::nullopt;
        *at++ = static_cast<unsigned char>(a << 2 | b >> 4);
        if (padding == 1) *at++ = static_cast<unsigned char>((b & 0x0f) << 4 | c >> 2);
    }
    return out;
}

// Reads {"digest":...,"size":...} in either order. An unknown key or a value of the wrong kind
// fails the reader, stricter than ServerRecord::read, which skips keys it does not know.
std::optional<AssetRef> readAsset(JsonReader &reader)
{
    if (!reader.beginObject()) return std::nullopt;
    std::optional<QString> digest;
    std::optional<qint64> size;
    QByteArrayView key;
    while (reader.nextKey(key)) {
        if (key == "digest" && reader.next() == JsonReader::Kind::String) digest = reader.string();
        else if (key == "size" && reader.next() == JsonReader::Kind::Number) size = wholeNumber(reader.number());
        else reader.fail();
        if (reader.failed()) return std::nullopt;
    }
    // Both keys must have come, and the digest must have the exact form isDigest asks for.
    if (reader.failed() || !digest || !size || *size < 0 || !RecordNames::isDigest(*digest)) return std::nullopt;
    return AssetRef{*digest, *size};
}

// The one key of a value's object, and what follows it.
std::optional<RecordValue> readPayload(JsonReader &reader, RecordValue::Kind kind)
{
    using Kind = RecordValue::Kind;
    // The JSON kind must be the one appendJson writes for this value kind, so {"int":5} is refused
    // and {"int":"5"} taken. A mismatch just returns nothing; RecordValue::read then fails the
    // reader.
    const JsonReader::Kind next = reader.next();
    if (kind == Kind::String && next == JsonReader::Kind::String) {
        if (auto text = reader.string()) return RecordValue::string(std::move(*text));
    } else if (kind == Kind::Int && next == JsonReader::Kind::String) {
        if (const auto text = reader.utf8())
            if (const auto n = decimal(*text)) return RecordValue::integer(*n);
    } else if (kind == Kind::Double && next == JsonReader::Kind::Number) {
        if (const auto n = reader.number()) return RecordValue::real(*n);
    } else if (kind == Kind::Bool && next == JsonReader::Kind::Bool) {
        if (const auto b = reader.boolean()) return RecordValue::boolean(*b);
    } else if (kind == Kind::Date && next == JsonReader::Kind::Number) {
        if (const auto ms = wholeNumber(reader.number()))
            return RecordValue::date(QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC));
    } else if (kind == Kind::Bytes && next == JsonReader::Kind::String) {
        if (const auto text = reader.utf8()) {
            if (auto decoded = canonicalBase64(*text)) return RecordValue::bytes(std::move(*decoded));
            // Reached for text the strict decoder refuses, such as base64 without its padding;
            // illegal characters make this decoder give up instead of being skipped.
            auto decoded = QByteArray::fromBase64Encoding(text->toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
            if (decoded) return RecordValue::bytes(std::move(*decoded));
        }
    } else if (kind == Kind::Asset && next == JsonReader::Kind::Object) {
        if (auto ref = readAsset(reader)) return RecordValue::asset(std::move(*ref));
    }
    return std::nullopt;
}

std::optional<RecordValue::Kind> kindNamed(QByteArrayView key)
{
    using Kind = RecordValue::Kind;
    if (key == "string") return Kind::String;
    if (key == "int") return Kind::Int;
    if (key == "double") return Kind::Double;
    if (key == "bool") return Kind::Bool;
    if (key == "date") return Kind::Date;
    if (key == "bytes") return Kind::Bytes;
    if (key == "asset") return Kind::Asset;
    return std::nullopt;
}

} // namespace

std::optional<RecordValue> RecordValue::fromJson(const QJsonValue &json)
{
    // Goes through text so that the same read function judges a QJsonValue and raw input alike.
    return JsonReader::readAll(JsonReader::textOf(json), read);
}

std::optional<RecordValue> RecordValue::read(JsonReader &reader)
{
    QByteArrayView key;
    std::optional<RecordValue> value;
    if (reader.beginObject() && reader.nextKey(key))
        if (const auto kind = kindNamed(key)) value = readPayload(reader, *kind);
    // Exactly one key.
    if (!value || reader.nextKey(key) || reader.failed()) {
        // An empty object, an unknown kind, a bad payload and a second key all end here. Failing
        // the reader is what stops the loops of readFields and ServerRecord::read.
        reader.fail();
        return std::nullopt;
    }
    return value;
}

// An estimate by kind, not the length of the JSON text.
qint64 RecordValue::byteSize() const
{
    switch (kind()) {
    // Three bytes per UTF-16 unit is the upper bound, found without scanning the text: "abc"
    // counts 9. A surrogate pair needs four bytes and counts six.
    case Kind::String: return get<QString>()->size() * 3; // UTF-8 at most
    case Kind::Bytes: return get<QByteArray>()->size();
    // A flat amount for the reference; the size of the asset it names is not added.
    case Kind::Asset: return 80;
    default: return 8;
    }
}

QJsonObject ServerRecord::fieldsJson(const RecordFields &fields)
{
    QByteArray bytes;
    appendFieldsJson(bytes, fields);
    return QJsonDocument::fromJson(bytes).object();
}

void ServerRecord::appendFieldsJson(QByteArray &out, const RecordFields &fields)
{
    // A QMap's keys are in the order a QJsonObject keeps its keys.
    out += '{';
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (it != fields.begin()) out += ',';
        JsonText::appendKey(out, it.key());
        it.value().appendJson(out);
    }
    out += '}';
}

std::optional<RecordFields> ServerRecord::fieldsFromJson(const QJsonValue &json)
{
    // A missing member reads as no fields rather than as an error, matching appendJson, which
    // leaves empty maps out.
    if (json.isUndefined()) return RecordFields{};
    return JsonReader::readAll(JsonReader::textOf(json), readFields);
}

std::optional<RecordFields> ServerRecord::readFields(JsonReader &reader)
{
    if (!reader.beginObject()) return std::nullopt;
    RecordFields fields;
    QByteArrayView key;
    while (reader.nextKey(key)) {
        const QString name = JsonReader::text(key);
        // The name is checked first, and the value of a badly named field is not read at all. In
        // that case nothing has failed the reader yet, so the branch below must do it.
        auto value = RecordNames::isName(name) ? RecordValue::read(reader) : std::nullopt;
        if (!value) {
            reader.fail();
            return std::nullopt;
        }
        // Inserting replaces, so of a field given twice the last counts.
        fields.insert(name, std::move(*value));
    }
    if (reader.failed()) return std::nullopt;
    return fields;
}

QJsonObject ServerRecord::toJson() const
{
    return QJsonDocument::fromJson(jsonBytes()).object();
}

void ServerRecord::appendJson(QByteArray &out, bool withEncrypted) const
{
    // The keys in sorted order: encrypted, fields, name, tag, type.
    out += '{';
    // The maps end with a comma and the members after the name begin with one. This works because
    // the name is written in every case: a record without maps or tag becomes
    // {"name":"a","type":"b"}.
    if (withEncrypted && !encrypted.isEmpty()) {
        out += "\"encrypted\":";
        appendFieldsJson(out, encrypted);
        out += ',';
    }
    if (!fields.isEmpty()) {
        out += "\"fields\":";
        appendFieldsJson(out, fields);
        out += ',';
    }
    out += "\"name\":";
    JsonText::appendString(out, name);
    if (!tag.isEmpty()) {
        out += ",\"tag\":";
        JsonText::appendString(out, tag);
    }
    // Written even when empty: read accepts an empty type but refuses a record without the key.
    out += ",\"type\":";
    JsonText::appendString(out, type);
    out += '}';
}

QByteArray ServerRecord::jsonBytes() const
{
    QByteArray out;
    appendJson(out);
    return out;
}

std::optional<ServerRecord> ServerRecord::fromJson(const QJsonObject &json)
{
    return fromJsonText(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

std::optional<ServerRecord> ServerRecord::fromJsonText(QByteArrayView json)
{
    return JsonReader::readAll(json, read);
}

std::optional<ServerRecord> ServerRecord::read(JsonReader &reader)
{
    if (!reader.beginObject()) return std::nullopt;
    ServerRecord record;
    // Kept as optionals so that a missing key can be told from an empty string, which matters for
    // the type.
    std::optional<QString> name, type;
    QByteArrayView key;
    // Other keys are passed over; of a key given twice the last counts.
    while (reader.nextKey(key)) {
        if (key == "name") {
            name = reader.string();
        } else if (key == "type") {
            type = reader.string();
        } else if (key == "tag") {
            if (auto tag = reader.string()) record.tag = std::move(*tag);
        } else if (key == "fields") {
            if (auto fields = readFields(reader)) record.fields = std::move(*fields);
        } else if (key == "encrypted") {
            if (auto encrypted = readFields(reader)) record.encrypted = std::move(*encrypted);
        } else {
            reader.skip();
        }
        if (reader.failed()) return std::nullopt;
    }
    // The name must be a valid name, the type valid or empty, and the tag at most 64 UTF-16 units;
    // a missing tag is accepted.
    if (reader.failed() || !name || !type || !RecordNames::isName(*name) || !(type->isEmpty() || RecordNames::isName(*type))
        || record.tag.size() > 64) {
        reader.fail();
        return std::nullopt;
    }
    record.name = std::move(*name);
    record.type = std::move(*type);
    return record;
}

QStringList ServerRecord::assetDigests() const
{
    QStringList digests;
    for (const RecordFields *map : {&fields, &encrypted})
        for (const RecordValue &value : *map)
            if (const AssetRef *ref = value.get<AssetRef>()) digests.append(ref->digest);
    // A digest named by several fields, or in both maps, is listed once, at its first place.
    digests.removeDuplicates();
    return digests;
}

qint64 ServerRecord::byteSize() const
{
    // A record "n1" of type "note" without a tag, with one field "title" holding "abc", counts 2 +
    // 4 + 0 + 5 + 9 = 20.
    qint64 size = name.size() + type.size() + tag.size();
    for (const RecordFields *map : {&fields, &encrypted})
        for (auto it = map->begin(); it != map->end(); ++it) size += it.key().size() + it.value().byteSize();
    return size;
}

namespace RecordNames {

qint64 utf8Size(QStringView text)
{
    // Each half of a surrogate pair counts two, which adds up to the four bytes the pair takes in
    // UTF-8.
    const auto bytes = [](char16_t u) { return u < 0x80 ? 1 : u < 0x800 ? 2 : QChar::isSurrogate(u) ? 2 : 3; };
    const char16_t *units = text.utf16();
    const qsizetype n = text.size();
    qint64 size = 0;
    qsizetype i = 0;
#if defined(__SSE2__)
    // Eight units at a time while all are ASCII: a save measures every
    // note's text.
    for (; n - i >= 8; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + i));
        // The saturating subtraction leaves zero for each unit up to 0x7f and at least one above
        // it; a wrapping one would turn small units into large numbers. The mask has two bits per
        // unit, so 0xffff means all eight are ASCII.
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(v, _mm_set1_epi16(0x7f)), _mm_setzero_si128())) == 0xffff) {
            size += 8;
            continue;
        }
        // A block with any other unit is counted one by one, and the next block tries the fast way
        // again.
        for (qsizetype j = i; j < i + 8; ++j) size += bytes(units[j]);
    }
#endif
    // Takes the last units, fewer than eight, or the whole text where SSE2 is not there.
    for (; i < n; ++i) size += bytes(units[i]);
    return size;
}

// A name has 1 to 255 units and at most 255 bytes of UTF-8, with no control characters and no
// unpaired surrogates. Pairs are checked before anything is counted, so utf8Size sees only
// well-formed text. Up to 85 units the byte limit holds by itself (85 * 3 = 255); from 86 on the
// bytes are counted.
bool isName(QStringView text)
{
    if (text.isEmpty() || text.size() > 255) return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || (c.unicode() >= 0x80 && c.unicode() < 0xa0)) return false;
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate()) return false;
            // Steps over the low half, which would otherwise be refused as unpaired on the next
            // turn.
            ++i;
        } else if (c.isLowSurrogate()) {
            return false;
        }
    }
    // A unit is at most three bytes of UTF-8: most names need no counting.
    return text.size() * 3 <= 255 || utf8Size(text) <= 255;
}

// Accepts lower-case hex only, so each digest has one spelling and can be compared as plain text.
bool isDigest(QStringView text)
{
    if (text.size() != 64) return false;
    for (QChar c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    return true;
}

QString digest(QByteArrayView bytes)
{
    // Wraps the caller's bytes without copying them, so the wrapper must not be kept beyond this
    // call.
    return sha256Hex(QByteArray::fromRawData(bytes.data(), bytes.size()));
}

} // namespace RecordNames

} // namespace wenk

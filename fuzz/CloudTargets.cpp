// Entries for what the sync transport reads from the server: the records it
// maps back into sync records, their saved system fields, and the engines'
// saved states; and what settings and favourites sync read from setting rows.
#include "FuzzTargets.h"

#include "Cloud/CloudKitTransport.h"
#include "Cloud/FavoritesSync.h"
#include "Cloud/SettingsSync.h"
#include "Platform/Text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace wenk::fuzz {

using namespace Qt::StringLiterals;

namespace {

// A server record as the client layer hands it over; assets name no file.
CkRecord clientRecord(const ServerRecord &server)
{
    const CkRecordZoneID zone = server.name.size() % 2 ? CloudKitTransport::defaultZoneID()
                                                       : CkRecordZoneID{QStringLiteral("Share-1"), QStringLiteral("bob")};
    CkRecord record(server.type, {server.name, zone});
    if (!server.tag.isEmpty()) record.setRecordChangeTag(server.tag);
    const auto convert = [](const RecordValue &value) -> CkValue {
        return std::visit(
            [](const auto &v) -> CkValue {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, AssetRef>) return CkAsset{QStringLiteral("/nonexistent/") + v.digest};
                else return v;
            },
            value.payload());
    };
    for (auto it = server.fields.begin(); it != server.fields.end(); ++it) record.setValue(it.key(), convert(it.value()));
    for (auto it = server.encrypted.begin(); it != server.encrypted.end(); ++it)
        record.setEncryptedValue(it.key(), convert(it.value()));
    return record;
}

} // namespace

void recordMapping(QByteArrayView data)
{
    const QByteArray bytes = data.toByteArray();
    if (const auto states = CloudKitTransport::States::decode(bytes))
        check(CloudKitTransport::States::decode(states->json()) == states, "saved states read back from their JSON");
    if (const auto restored = CkRecord::fromSystemFields(bytes)) {
        check(restored->allKeys().isEmpty() && restored->encryptedKeys().isEmpty(), "system fields carry no values");
        check(CkRecord::fromSystemFields(restored->encodeSystemFields()) == restored,
              "system fields read back from what is written of them");
    }

    const auto server = ServerRecord::fromJson(QJsonDocument::fromJson(bytes).object());
    if (!server) return;
    const CkRecord record = clientRecord(*server);
    SyncRecord synced;
    try {
        synced = CloudKitTransport::makeSyncRecord(record);
    } catch (const SyncFailure &) {
        return; // an asset that cannot be read: the record is not taken
    }
    check(synced.name == record.recordID().recordName && synced.systemFields.has_value(), "a record keeps its name");
    check(!synced.fields.contains(QStringLiteral("bodyAsset")) && !synced.fields.contains(QStringLiteral("fileAsset")),
          "asset fields never reach the sync engine under their own names");
    // What came in goes out as a record that maps to the same again; a
    // record needing an asset file has none to go to here.
    const CkAssetFolder nowhere{QString()};
    try {
        const CkRecord again = CloudKitTransport::makeCKRecord(synced, record.recordID().zoneID, nowhere, nullptr);
        check(again.recordChangeTag() == record.recordChangeTag(), "the change tag travels in the system fields");
        for (const QString &key : CloudKitTransport::encryptedKeys) check(!again.value(key), "titles and bodies are sealed");
        const SyncRecord back = CloudKitTransport::makeSyncRecord(again);
        check(SyncCoding::recordBytes(back) == SyncCoding::recordBytes(synced), "a record maps back to itself");
    } catch (const SyncFailure &) {
    }
}

void settingValues(QByteArrayView data)
{
    // The bytes as a received setting value: what decodes is a text, a
    // Boolean or a finite double, and is written again as a value that
    // decodes to the same.
    const QString value = text(data);
    if (const auto decoded = SettingsSync::decode(value)) {
        const int kind = decoded->typeId();
        check(kind == QMetaType::QString || kind == QMetaType::Bool || kind == QMetaType::Double,
              "a value decodes to a text, a Boolean or a number");
        if (kind == QMetaType::Double) check(std::isfinite(decoded->toDouble()), "a decoded number is finite");
        const auto again = SettingsSync::encode(*decoded);
        check(again && SettingsSync::decode(*again) == decoded, "a decoded value is written as one that reads the same");
        if (kind == QMetaType::QString) check(again == value, "a text value is written as it came");
    }
    check(SettingsSync::encode(value).has_value() && SettingsSync::decode(*SettingsSync::encode(value)) == QVariant(value),
          "any text travels unchanged");
    // The first eight bytes as a double: every finite one travels exactly.
    if (data.size() >= 8) {
        double number = 0;
        const quint64 bits = qFromLittleEndian<quint64>(data.data());
        std::memcpy(&number, &bits, sizeof number);
        const auto written = SettingsSync::encode(number);
        check(written.has_value() == std::isfinite(number), "only finite numbers are written");
        if (written) {
            const auto back = SettingsSync::decode(*written);
            check(back && back->toDouble() == number && std::signbit(back->toDouble()) == std::signbit(number),
                  "a number reads back as itself");
        }
    }
}

void favoriteKeys(QByteArrayView data)
{
    // The bytes as a received favourites row (or, when not JSON, one key a
    // line): received keys resolve only to paths at or below the folder,
    // and back to themselves; the merge shows every key once and drops no
    // local key that stays on this device.
    static const QString root = u"/home/fuzz/Notes"_s;
    const FavoritesMapping mapping(root);
    const QString value = text(data);
    const QStringList synced = FavoriteKeys::decode(value).value_or(value.split(u'\n'));
    check(FavoriteKeys::decode(FavoriteKeys::encode(synced)) == synced, "a row value reads back as its keys");

    for (const QString &key : synced) {
        const auto local = mapping.toLocal(key);
        if (!local) continue;
        const QString path = local->sliced(local->indexOf(u':') + 1);
        check(path == root || path.startsWith(root + u'/'), "a received key stays inside the folder");
        const auto portable = mapping.toPortable(*local);
        check(portable && *portable == Text::composed(key), "a received key maps back to itself");
    }

    const QStringList own = {u"file:/elsewhere/a.md"_s, u"note:6F1D0C9A-0000-4000-8000-000000000001"_s,
                             u"file:"_s + root + u"/Inside.md"_s};
    const FavoriteKeys::Merged merged = FavoriteKeys::merge(synced, own, mapping);
    check(QSet<QString>(merged.keys.begin(), merged.keys.end()).size() == merged.keys.size(), "each key shown once");
    check(merged.keys.contains(own[0]) && merged.keys.contains(own[1]), "keys that stay on the device survive");
    for (const QString &key : merged.unresolved)
        check(synced.contains(key) && !mapping.toLocal(key), "only keys without a local form stay unresolved");
    for (const QString &key : merged.keys)
        check(!key.contains(u"/../"_s) && !key.endsWith(u"/.."_s), "nothing shown leaves its folder");
    FavoriteKeys::portableKeys(merged.keys, mapping, merged.unresolved);
}

} // namespace wenk::fuzz

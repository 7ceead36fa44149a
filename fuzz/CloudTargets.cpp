// Entries for what the sync transport reads from the server: the records it
// maps back into sync records, their saved system fields, and the engines'
// saved states.
#include "FuzzTargets.h"

#include "Cloud/CloudKitTransport.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace wenk::fuzz {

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

} // namespace wenk::fuzz

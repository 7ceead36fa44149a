#include "Cloud/CloudKitTransport.h"

#include "Database/SyncZone.h"

using namespace Qt::StringLiterals;

namespace wenk {

const CkRecordZoneID &CloudKitTransport::defaultZoneID()
{
    static const CkRecordZoneID zone{SyncZone::defaultZoneName.toString(), currentUserOwner};
    return zone;
}

SyncError CloudKitTransport::syncError(const std::exception &error)
{
    if (const auto *failure = dynamic_cast<const SyncFailure *>(&error)) return failure->error();
    if (const auto *ck = dynamic_cast<const CkError *>(&error)) {
        using Kind = SyncError::Kind;
        switch (ck->code()) {
        case 3: case 4: case 6: case 7: case 20: case 23: case 34: return SyncError::of(Kind::NetworkUnavailable);
        case 9: case 10: case 36: return SyncError::of(Kind::NotAuthenticated);
        case 11: return SyncError::of(Kind::UnknownItem);
        case 25: return SyncError::of(Kind::QuotaExceeded);
        case 26: case 28: return SyncError::of(Kind::ZoneNotFound);
        default: return SyncError::other(u"Sync server error "_s + QString::number(ck->code()) + u": "_s + ck->description());
        }
    }
    if (const auto *own = dynamic_cast<const Error *>(&error)) return SyncError::other(own->description());
    return SyncError::other(QString::fromUtf8(error.what()));
}

QString CloudKitTransport::zoneKey(const CkRecordZoneID &zoneID)
{
    if (zoneID == defaultZoneID()) return {};
    return SyncZone::key(zoneID.name, zoneID.owner);
}

CkRecordZoneID CloudKitTransport::zoneID(const QString &key)
{
    const auto parts = SyncZone::split(key);
    if (key.isEmpty() || !parts) return defaultZoneID();
    return {parts->first, parts->second};
}

QList<CkRecordZoneID> CloudKitTransport::zoneIDs(const QList<QString> &keys)
{
    QList<CkRecordZoneID> ids;
    ids.reserve(keys.size());
    for (const QString &key : keys) ids.append(zoneID(key));
    return ids;
}

bool CloudKitTransport::isOwnSharedZone(const QString &key)
{
    return !key.isEmpty() && SyncZone::isDefault(key);
}

QSet<QString> CloudKitTransport::ownedShareZoneKeys(const QSet<QString> &keys)
{
    QSet<QString> owned;
    for (const QString &key : keys)
        if (isOwnSharedZone(key)) owned.insert(key);
    return owned;
}

} // namespace wenk

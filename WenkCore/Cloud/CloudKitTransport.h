#pragma once

#include "Cloud/CkRecord.h"
#include "Sync/SyncRecord.h"

#include <QList>
#include <QSet>
#include <QString>

#include <exception>

namespace wenk {

// The sync transport over the record service. Here: the pure pieces every
// part of it leans on, how a failure becomes a SyncError and how zone
// identifiers and zone keys turn into each other.
class CloudKitTransport {
public:
    // The own zone of the signed-in user: "WenkZone", owned by "__defaultOwner__".
    static const CkRecordZoneID &defaultZoneID();

    // A SyncFailure's error unchanged; a CkError by its code (network codes
    // become networkUnavailable, 9, 10 and 36 notAuthenticated, 11
    // unknownItem, 25 quotaExceeded, 26 and 28 zoneNotFound, any other
    // `other` with "Sync server error N: " and its description); anything
    // else `other` with its description. Never permissionFailure or
    // serverRecordChanged: those come from single records of a send.
    static SyncError syncError(const std::exception &error);

    // "" for the own zone; otherwise the zone name, "|" and the owner name.
    static QString zoneKey(const CkRecordZoneID &zoneID);
    // The default zone for "" or a key without "|"; otherwise split at the
    // last "|" into zone name and owner.
    static CkRecordZoneID zoneID(const QString &key);
    static QList<CkRecordZoneID> zoneIDs(const QList<QString> &keys);
    // A zone of the user's own database other than the default zone: the
    // zone of a folder this user shares.
    static bool isOwnSharedZone(const QString &key);
    static QSet<QString> ownedShareZoneKeys(const QSet<QString> &keys);
};

} // namespace wenk

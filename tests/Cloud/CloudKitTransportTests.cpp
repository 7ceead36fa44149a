#include "Cloud/CloudKitTransport.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace wenk;
using namespace Qt::StringLiterals;

TEST(CloudKitTransport, ErrorsMapByTheirCodes)
{
    using Kind = SyncError::Kind;
    struct Case {
        int code;
        Kind kind;
    } cases[] = {
        {3, Kind::NetworkUnavailable},  {4, Kind::NetworkUnavailable},  {6, Kind::NetworkUnavailable},
        {7, Kind::NetworkUnavailable},  {20, Kind::NetworkUnavailable}, {23, Kind::NetworkUnavailable},
        {34, Kind::NetworkUnavailable}, {9, Kind::NotAuthenticated},    {10, Kind::NotAuthenticated},
        {36, Kind::NotAuthenticated},   {11, Kind::UnknownItem},        {25, Kind::QuotaExceeded},
        {26, Kind::ZoneNotFound},       {28, Kind::ZoneNotFound},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(CloudKitTransport::syncError(CkError(c.code, u"whatever"_s)), SyncError::of(c.kind));
    }
    // Every other code, also the per-record ones, is `other` with its number.
    for (int code : {1, 2, 12, 14, 15, 21, 27, 35, 37, 99}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(CloudKitTransport::syncError(CkError(code, u"Went wrong."_s)),
                  SyncError::other(u"Sync server error %1: Went wrong."_s.arg(code)));
    }
    EXPECT_EQ(CloudKitTransport::syncError(SyncFailure(SyncError::of(SyncError::Kind::QuotaExceeded))),
              SyncError::of(SyncError::Kind::QuotaExceeded));
    EXPECT_EQ(CloudKitTransport::syncError(std::runtime_error("plain failure")), SyncError::other(u"plain failure"_s));
}

TEST(CloudKitTransport, ZoneKeysAndIdentifiers)
{
    const CkRecordZoneID own{u"WenkZone"_s, u"__defaultOwner__"_s};
    EXPECT_EQ(CloudKitTransport::defaultZoneID(), own);
    struct Case {
        CkRecordZoneID zone;
        QString key;
    } cases[] = {
        {own, u""_s},
        {{u"WenkZone"_s, u"_abc"_s}, u"WenkZone|_abc"_s},
        {{u"Share-1"_s, u"_abc"_s}, u"Share-1|_abc"_s},
        {{u"Share-2"_s, u"__defaultOwner__"_s}, u"Share-2|__defaultOwner__"_s},
        {{u"a|b"_s, u"owner"_s}, u"a|b|owner"_s}, // split at the last bar
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        EXPECT_EQ(CloudKitTransport::zoneKey(c.zone), c.key);
        EXPECT_EQ(CloudKitTransport::zoneID(c.key), c.zone);
    }
    EXPECT_EQ(CloudKitTransport::zoneID(u"NoBar"_s), own);
    EXPECT_EQ(CloudKitTransport::zoneIDs({u""_s, u"S|o"_s}), (QList<CkRecordZoneID>{own, {u"S"_s, u"o"_s}}));
    const QSet<QString> keys{u""_s, u"Share-1|__defaultOwner__"_s, u"Share-2|_abc"_s, u"NoBar"_s,
                             u"x|y|__defaultOwner__"_s};
    EXPECT_EQ(CloudKitTransport::ownedShareZoneKeys(keys),
              (QSet<QString>{u"Share-1|__defaultOwner__"_s, u"x|y|__defaultOwner__"_s}));
}

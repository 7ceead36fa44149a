#include "Platform/PropertyList.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QSize>

using namespace wenk;
using namespace Qt::StringLiterals;

TEST(PropertyList, BinaryRoundTripKeepsTypes)
{
    const QDateTime when(QDate(2026, 12, 16), QTime(9, 30, 15, 250));
    const QVariantMap value = {
        {u"version"_s, 1},
        {u"root"_s, u"/home/a/Notes ✓"_s},
        {u"folders"_s, QStringList{u"Work"_s, u"Work/Clients"_s}},
        {u"hash"_s, qint64(0x8000000000000001ull)}, // a 64-bit hash with the top bit set
        {u"negative"_s, qint64(-5)},
        {u"ratio"_s, 0.25},
        {u"flag"_s, true},
        {u"when"_s, when},
        {u"before2001"_s, QDateTime(QDate(1999, 5, 1), QTime(12, 0))},
        {u"blob"_s, QByteArray("\x00\x01", 2)},
        {u"notes"_s, QVariantList{QVariantMap{{u"id"_s, u"A"_s}}, QVariantMap{}}},
    };
    auto bytes = PropertyList::encodeBinary(value);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->startsWith("bplist00"));
    auto decoded = PropertyList::decode(*bytes);
    ASSERT_TRUE(decoded);
    const QVariantMap map = decoded->toMap();
    EXPECT_EQ(map.value(u"version"_s).toLongLong(), 1);
    EXPECT_EQ(map.value(u"root"_s).toString(), u"/home/a/Notes ✓"_s);
    EXPECT_EQ(map.value(u"folders"_s).toStringList(), (QStringList{u"Work"_s, u"Work/Clients"_s}));
    EXPECT_EQ(map.value(u"hash"_s).toLongLong(), qint64(0x8000000000000001ull));
    EXPECT_EQ(map.value(u"negative"_s).toLongLong(), -5);
    EXPECT_EQ(map.value(u"ratio"_s).typeId(), QMetaType::Double);
    EXPECT_EQ(map.value(u"flag"_s).typeId(), QMetaType::Bool);
    EXPECT_EQ(map.value(u"when"_s).toDateTime(), when);
    EXPECT_EQ(map.value(u"before2001"_s).toDateTime(), QDateTime(QDate(1999, 5, 1), QTime(12, 0)));
    EXPECT_EQ(map.value(u"blob"_s).toByteArray(), QByteArray("\x00\x01", 2));
    EXPECT_EQ(map.value(u"notes"_s).toList().size(), 2);
}

TEST(PropertyList, RejectsWhatItCannotCarryOrRead)
{
    EXPECT_FALSE(PropertyList::encodeBinary(QVariant::fromValue(QSize(1, 2))));
    EXPECT_FALSE(PropertyList::encodeBinary(QVariantMap{{u"bad"_s, QDateTime()}}));
    EXPECT_FALSE(PropertyList::decode(QByteArray()));
    EXPECT_FALSE(PropertyList::decode("not a plist"));
    auto bytes = PropertyList::encodeBinary(QVariantMap{{u"a"_s, u"b"_s}});
    ASSERT_TRUE(bytes);
    EXPECT_FALSE(PropertyList::decode(bytes->left(bytes->size() / 2)));
}

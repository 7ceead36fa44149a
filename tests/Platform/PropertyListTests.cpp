#include "Platform/PropertyList.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QSize>

#include <plist/plist.h>

#include <limits>
#include <random>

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
        {u"justBefore2001"_s, QDateTime(QDate(2000, 12, 31), QTime(23, 59, 59, 750), Qt::UTC)},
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
    EXPECT_EQ(map.value(u"justBefore2001"_s).toDateTime(), QDateTime(QDate(2000, 12, 31), QTime(23, 59, 59, 750), Qt::UTC));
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

namespace {

// A binary property list assembled from raw objects (marker and payload,
// references one byte wide), with the offset table and trailer computed.
QByteArray assemble(const QList<QByteArray> &objects, quint64 top = 0)
{
    QByteArray out("bplist00");
    QList<quint64> offsets;
    for (const QByteArray &object : objects) {
        offsets.append(quint64(out.size()));
        out.append(object);
    }
    const quint64 table = quint64(out.size());
    const int offsetSize = table > 0xFFFF ? 4 : table > 0xFF ? 2 : 1;
    for (const quint64 offset : offsets)
        for (int shift = (offsetSize - 1) * 8; shift >= 0; shift -= 8) out.append(char((offset >> shift) & 0xFF));
    out.append(QByteArray(6, '\0'));
    out.append(char(offsetSize));
    out.append(char(1));
    for (const quint64 v : {quint64(objects.size()), top, table})
        for (int shift = 56; shift >= 0; shift -= 8) out.append(char((v >> shift) & 0xFF));
    return out;
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values) out.append(char(v));
    return out;
}

// A value of every kind, nested, with strings and containers long enough to
// need a separate count.
QVariantMap sampleValue()
{
    QVariantList numbers;
    for (const qint64 n : {qint64(0), qint64(255), qint64(256), qint64(65536), qint64(1) << 32, qint64(-1),
                           std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()})
        numbers.append(n);
    QVariantList dates;
    // From 2001 on: before it, libplist 2.2 drops the sign of a fraction of a
    // second (see BinaryRoundTripKeepsTypes for those).
    for (const qint64 ms : {qint64(978307200000), qint64(1700000000123), qint64(978307200999),
                            qint64(2000000000001), qint64(1234567890250)})
        dates.append(QDateTime::fromMSecsSinceEpoch(ms));
    QVariantList many;
    for (int i = 0; i < 40; ++i) many.append(QVariantMap{{u"i"_s, i}, {u"text"_s, u"item %1 ✓"_s.arg(i)}});
    return {
        {u"numbers"_s, numbers},
        {u"dates"_s, dates},
        {u"reals"_s, QVariantList{0.0, -2.5, 1e300, 1.0 / 3}},
        {u"strings"_s, QVariantList{u""_s, u"plain"_s, u"a longer ASCII text of more than fifteen"_s,
                                    u"Grüße, 東京 😀"_s}},
        {u"flags"_s, QVariantList{true, false}},
        {u"data"_s, QByteArray(300, '\x7f')},
        {u"many"_s, many},
        {u"empty"_s, QVariantMap{}},
    };
}

} // namespace

TEST(PropertyList, BinaryReadingAgreesWithLibplist)
{
    // Our writer's output, read by both readers.
    const auto encoded = PropertyList::encodeBinary(sampleValue());
    ASSERT_TRUE(encoded);
    const auto ours = PropertyList::decode(*encoded);
    const auto theirs = PropertyList::decodeWithLibplist(*encoded);
    ASSERT_TRUE(ours);
    ASSERT_TRUE(theirs);
    EXPECT_EQ(*ours, *theirs);

    // libplist's writer's output, which sizes integers and references its own way.
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>small</key><integer>7</integer>
  <key>negative</key><integer>-300</integer>
  <key>big</key><integer>9223372036854775807</integer>
  <key>real</key><real>0.125</real>
  <key>when</key><date>2026-12-16T09:30:15Z</date>
  <key>text</key><string>Grüße and a somewhat longer text</string>
  <key>data</key><data>AAEC</data>
  <key>list</key><array><true/><false/><string>x</string><dict/></array>
</dict></plist>)";
    plist_t tree = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &tree);
    ASSERT_TRUE(tree);
    char *bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(tree, &bin, &length);
    plist_free(tree);
    ASSERT_TRUE(bin);
    const QByteArray fromLibplist(bin, qsizetype(length));
    std::free(bin);
    const auto read = PropertyList::decode(fromLibplist);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, *PropertyList::decodeWithLibplist(xml));
    EXPECT_EQ(read->toMap().value(u"negative"_s).toLongLong(), -300);
}

TEST(PropertyList, MalformedBinaryDataFailCleanly)
{
    const QByteArray ok = assemble({bytes({0xA1, 1}), bytes({0x51, 'x'})});
    ASSERT_EQ(PropertyList::decode(ok), QVariant(QVariantList{u"x"_s}));

    auto withTrailerByte = [&](int fromEnd, char value) {
        QByteArray b = ok;
        b[b.size() - fromEnd] = value;
        return b;
    };
    // 40 arrays each holding the next one twice: 2^40 items when expanded.
    QList<QByteArray> doubling;
    for (int i = 0; i < 40; ++i) doubling.append(bytes({0xA2, i + 1, i + 1}));
    doubling.append(bytes({0x51, 'x'}));
    // 300 arrays nested one in the next, with two-byte references.
    QByteArray deepFile = "bplist00";
    {
        QList<quint64> offsets;
        for (int i = 0; i < 300; ++i) {
            offsets.append(quint64(deepFile.size()));
            if (i + 1 < 300) deepFile.append(bytes({0xA1, (i + 1) >> 8, (i + 1) & 0xFF}));
            else deepFile.append(bytes({0xA0}));
        }
        const quint64 table = quint64(deepFile.size());
        for (const quint64 o : offsets) deepFile.append(bytes({int(o >> 8), int(o & 0xFF)}));
        deepFile.append(QByteArray(6, '\0'));
        deepFile.append(bytes({2, 2}));
        for (const quint64 v : {quint64(300), quint64(0), table})
            for (int shift = 56; shift >= 0; shift -= 8) deepFile.append(char((v >> shift) & 0xFF));
    }

    const struct {
        const char *name;
        QByteArray data;
    } cases[] = {
        {"only the header", "bplist00"},
        {"truncated", ok.left(ok.size() - 1)},
        {"offset size 3", withTrailerByte(26, 3)},
        {"reference size 0", withTrailerByte(25, 0)},
        {"top object beyond the count", withTrailerByte(9, 5)},
        {"offset table past the trailer", withTrailerByte(1, 0x7F)},
        {"no objects", withTrailerByte(17, 0)},
        {"object offset inside the table", [&] {
             QByteArray b = ok;
             b[12] = char(12); // the first offset now points at the table itself
             return b;
         }()},
        {"reference to a missing object", assemble({bytes({0xA1, 9})})},
        {"string longer than the data", assemble({bytes({0x5F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})})},
        {"count of a wrong kind", assemble({bytes({0x5F, 0x22, 0, 0, 0, 0})})},
        {"an array holding itself", assemble({bytes({0xA1, 0})})},
        {"two dictionaries holding each other", assemble({bytes({0xD1, 2, 1}), bytes({0xD1, 2, 0}), bytes({0x51, 'k'})})},
        {"a key that is no string", assemble({bytes({0xD1, 1, 1}), bytes({0x10, 1})})},
        {"a null", assemble({bytes({0xA1, 1}), bytes({0x00})})},
        {"a UID", assemble({bytes({0xA1, 1}), bytes({0x80, 1})})},
        {"a 3-byte integer", assemble({bytes({0x1F, 1, 2, 3})})},
        {"a date out of range", assemble({bytes({0x33, 0x7F, 0xF0, 0, 0, 0, 0, 0, 0})})},
        {"exponential sharing", assemble(doubling)},
        {"nesting too deep", deepFile},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(PropertyList::decode(c.data));
    }
}

TEST(PropertyList, DamagedBinaryDataNeverCrash)
{
    const auto valid = PropertyList::encodeBinary(sampleValue());
    ASSERT_TRUE(valid);
    std::mt19937 random(20261216);
    int decoded = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray damaged = *valid;
        const auto pick = [&](qsizetype n) { return qsizetype(random() % quint64(n)); };
        switch (round % 4) {
        case 0: // a few bytes anywhere
            for (int i = 0, n = 1 + int(random() % 4); i < n; ++i) damaged[pick(damaged.size())] = char(random());
            break;
        case 1: // the trailer and offset table, where sizes and offsets live
            for (int i = 0, n = 1 + int(random() % 3); i < n; ++i)
                damaged[damaged.size() - 1 - pick(std::min<qsizetype>(damaged.size(), 200))] = char(random());
            break;
        case 2: // cut short
            damaged.truncate(pick(damaged.size()));
            break;
        default: // cut short, keeping a trailer-sized tail
            damaged = damaged.left(pick(damaged.size())) + damaged.right(32);
            break;
        }
        if (PropertyList::decode(damaged)) ++decoded;
    }
    // Some damage leaves a readable file (a changed character, say); most does not.
    EXPECT_GT(decoded, 0);
    EXPECT_LT(decoded, 3000);
}

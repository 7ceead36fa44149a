/*
 * Holds the binary property list code to two standards: values must come back with their types,
 * and our reader must agree with libplist's on the same bytes. Fixed samples come first, then
 * seeded random trees paired with the value expected back, then the size limits of the format. The
 * last tests feed the reader files built by hand or damaged at random, which it must refuse or
 * read without crashing. Several tests look straight into the 32-byte trailer that ends a binary
 * file, so they depend on its layout.
 */
#include "Platform/PropertyList.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QSet>
#include <QSize>
#include <QtEndian>

#include <plist/plist.h>

#include <cmath>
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

// A date is seconds since 2001 in a double, which seldom holds a whole
// millisecond exactly: reading must round, not truncate, both by our reader
// and from what libplist reads.
TEST(PropertyList, DatesReadBackToTheMillisecond)
{
    // A thousand milliseconds in a row try every possible fraction of a second. This base is
    // 721692800 seconds after 2001, and a fraction such as .001 added to it has no exact double,
    // so a reader that truncates could land one millisecond early.
    const qint64 base = 1700000000000;
    for (qint64 ms = base; ms < base + 1000; ++ms) {
        const QDateTime date = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        const QByteArray data = *PropertyList::encodeBinary(date);
        ASSERT_EQ(PropertyList::decode(data)->toDateTime(), date) << ms;
        ASSERT_EQ(PropertyList::decodeWithLibplist(data)->toDateTime(), date) << ms;
    }
}

TEST(PropertyList, RejectsWhatItCannotCarryOrRead)
{
    QVariantList late; // the refusal comes after much has been written
    for (int i = 0; i < 300; ++i) late.append(QVariantMap{{u"n"_s, i}, {u"text"_s, u"item %1"_s.arg(i)}});
    // The size sits inside a list that ends a list of 300 maps, so the refusal has to travel up
    // through two levels and leave no partial result.
    late.append(QVariantList{1, QVariant::fromValue(QSize(1, 2))});
    const struct {
        const char *name;
        QVariant value;
    } refused[] = {
        {"a size", QVariant::fromValue(QSize(1, 2))},
        {"nothing", QVariant()},
        {"a hash", QVariantHash{{u"a"_s, 1}}},
        {"an invalid date", QVariantMap{{u"bad"_s, QDateTime()}}},
        {"a date before 1933", QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC)},
        {"a date after 2069", QVariantList{QDateTime(QDate(2070, 1, 1), QTime(0, 0), Qt::UTC)}},
        {"a size deep in a long list", late},
    };
    // One value that cannot be written refuses the whole tree, wherever it stands; nothing is
    // skipped or replaced.
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(PropertyList::encodeBinary(c.value));
    }
    EXPECT_FALSE(PropertyList::decode(QByteArray()));
    EXPECT_FALSE(PropertyList::decode("not a plist"));
    auto bytes = PropertyList::encodeBinary(QVariantMap{{u"a"_s, u"b"_s}});
    ASSERT_TRUE(bytes);
    // The trailer and the offset table stand at the end, so half a file has lost the only way to
    // find its objects.
    EXPECT_FALSE(PropertyList::decode(bytes->left(bytes->size() / 2)));
}

namespace {

// A binary property list assembled from raw objects (marker and payload,
// references one byte wide), with the offset table and trailer computed.
QByteArray assemble(const QList<QByteArray> &objects, quint64 top = 0)
{
    // Objects follow the eight header bytes directly, so the first one is at offset 8. Objects of
    // two bytes each put the second at 10 and, if there are only two, the table at 12.
    QByteArray out("bplist00");
    QList<quint64> offsets;
    for (const QByteArray &object : objects) {
        offsets.append(quint64(out.size()));
        out.append(object);
    }
    const quint64 table = quint64(out.size());
    // The table comes after the last object, so its position is larger than any offset stored in
    // it, and a width that fits the position fits them all: one byte to 255, two to 65535, then
    // four.
    const int offsetSize = table > 0xFFFF ? 4 : table > 0xFF ? 2 : 1;
    for (const quint64 offset : offsets)
        for (int shift = (offsetSize - 1) * 8; shift >= 0; shift -= 8) out.append(char((offset >> shift) & 0xFF));
    // The trailer is 32 bytes: six unused, the offset width, the reference width, then three
    // big-endian 64-bit numbers for the object count, the top object and the table's position.
    out.append(QByteArray(6, '\0'));
    out.append(char(offsetSize));
    // References are fixed at one byte, so a caller can only refer to objects 0 to 255; the file
    // with 300 nested arrays below is therefore built by hand.
    out.append(char(1));
    for (const quint64 v : {quint64(objects.size()), top, table})
        for (int shift = 56; shift >= 0; shift -= 8) out.append(char((v >> shift) & 0xFF));
    return out;
}

// Takes ints so that values above 127 can be listed without a cast; each is cut to its low byte.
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
    // Chosen around the widths an integer is stored in: 255 is the last to fit one byte, 65536 the
    // first to need four and 2^32 the first to need eight.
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
    // Forty items are too many for the four-bit count in a marker. The two keys recur in each map,
    // while the texts differ.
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
    // Compared as whole trees, so one differing leaf is enough to fail.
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
    // The XML is parsed into a libplist tree and written out again as binary, so that the bytes
    // below owe nothing to our writer.
    plist_t tree = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &tree);
    ASSERT_TRUE(tree);
    char *bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(tree, &bin, &length);
    plist_free(tree);
    ASSERT_TRUE(bin);
    // Copies the bytes, since the buffer belongs to libplist's allocation and is released on the
    // next line.
    const QByteArray fromLibplist(bin, qsizetype(length));
    std::free(bin);
    const auto read = PropertyList::decode(fromLibplist);
    ASSERT_TRUE(read);
    // The expected value is read from the XML itself, so the binary form is not checked against
    // another reading of the same bytes.
    EXPECT_EQ(*read, *PropertyList::decodeWithLibplist(xml));
    EXPECT_EQ(read->toMap().value(u"negative"_s).toLongLong(), -300);
}

namespace {

// Random values of every kind the writer takes, each with the value both
// readers should give back: integers as qint64 (unsigned ones as their 64-bit
// pattern), reals as double, string lists as lists. Strings recur, some as
// copies sharing one string's characters and some as equal strings of their
// own, so both ways of finding a written string are used.
class RandomValues {
public:
    // The value is what the writer gets; expected is what a reader returns, which differs where
    // the format keeps fewer types. A QStringList, for instance, returns as a QVariantList.
    struct Pair {
        QVariant value;
        QVariant expected;
    };

    // The same seed gives the same values, but only while the draws keep their order: adding or
    // moving one changes each later value, and with it the tree sizes a test may count on.
    explicit RandomValues(quint64 seed)
        : m_random(seed)
    {
        m_pool = {u""_s, u"a"_s, u"plain"_s, u"fifteen chars!!"_s, u"\u007f"_s, u"\u0080"_s, u"é"_s,
                  u"Grüße"_s, u"東京"_s, u"😀"_s, u"ASCII until the very end ✓"_s,
                  QString(300, u'x'), QString(40, u'ß'), u"\U0001F600\U0001F680 two emoji"_s};
        // Strings over the same characters that end in different places.
        static const QString shared = u"shared characters, ✓ then more"_s;
        // These strings point into the same characters, so an address alone does not tell them
        // apart; the length must count too. The first 6 are plain ASCII, while 20 just takes in
        // the ✓. The text is static because fromRawData copies nothing and the pool goes on using
        // it.
        for (const qsizetype n : {0, 3, 6, 20, 24})
            m_pool.append(QString::fromRawData(shared.constData(), n));
        for (int i = 0; i < 40; ++i) m_pool.append(freshString());
    }

    // A container with `breadth` / 2 to `breadth` items, and so on `depth`
    // levels down, where a third of the items are scalars; a scalar for depth 0.
    Pair tree(int depth, int breadth, bool top = true)
    {
        const auto kind = pick(10);
        // The top is a container unless depth is 0. Below it, kinds 0 to 2 of 10 end the branch
        // early.
        if (depth == 0 || (!top && kind < 3)) return scalar();
        // A breadth of 12 gives 6 plus 0 to 6 items; a breadth of 0 gives an empty container.
        const int n = breadth / 2 + pick(std::size_t(breadth / 2 + 1));
        if (kind < 7) {
            QVariantMap value, expected;
            for (int i = 0; i < n; ++i) {
                const QString key = string();
                Pair item = tree(depth - 1, breadth, false);
                // A key may be drawn twice. Both maps then replace the earlier item, so they stay
                // in step and simply hold fewer than n entries.
                value.insert(key, item.value);
                expected.insert(key, item.expected);
            }
            return {value, expected};
        }
        if (kind == 7) {
            QStringList value;
            QVariantList expected;
            for (int i = 0; i < n; ++i) {
                value.append(string());
                expected.append(value.last());
            }
            return {value, expected};
        }
        QVariantList value, expected;
        for (int i = 0; i < n; ++i) {
            Pair item = tree(depth - 1, breadth, false);
            value.append(item.value);
            expected.append(item.expected);
        }
        return {value, expected};
    }

    Pair scalar()
    {
        // Strings have two of the twelve cases, the first and the default, so they turn up twice
        // as often as another kind.
        switch (pick(12)) {
        case 0: {
            const QString text = string();
            return {text, text};
        }
        case 1: {
            const bool b = pick(2);
            return {b, b};
        }
        case 2: { // every width, either sign
            const int bits = pick(65);
            // Shifting keeps the top bits drawn: 8 bits means a shift by 56 and a number from 0 to
            // 255. Zero bits is handled apart, as shifting a 64-bit number by 64 is undefined.
            quint64 n = bits == 0 ? 0 : m_random() >> (64 - bits);
            const qint64 v = pick(2) ? qint64(n) : -qint64(n);
            return {QVariant(v), QVariant(v)};
        }
        case 3: {
            static const qint64 edges[] = {0, 1, 14, 15, 255, 256, 65535, 65536, 0xFFFFFFFFll, 0x100000000ll, -1,
                                           std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()};
            const qint64 v = edges[pick(std::size(edges))];
            return {QVariant(v), QVariant(v)};
        }
        case 4: {
            const auto v = int(m_random());
            return {QVariant(v), QVariant(qint64(v))};
        }
        case 5: {
            const auto v = quint64(m_random());
            // A quint64 with its top bit set reads back negative: 2^64 - 1 becomes -1. A uint
            // always fits, so it keeps its value.
            if (pick(2)) return {QVariant(v), QVariant(qint64(v))};
            return {QVariant(uint(v)), QVariant(qint64(uint(v)))};
        }
        case 6: {
            static const double edges[] = {0.0, -2.5, 1e300, -1e-300, 5e-324, 1.0 / 3,
                                           std::numeric_limits<double>::infinity()};
            double d = edges[pick(std::size(edges))];
            if (pick(2)) {
                const quint64 bits = m_random();
                std::memcpy(&d, &bits, sizeof d);
                // NaN is unequal to itself, so the comparison would fail even on a perfect round
                // trip.
                if (std::isnan(d)) d = 0.5;
            }
            return {d, d};
        }
        case 7: {
            // Dividing by 64 is exact in a float for numbers this small, so widening to double
            // gives the very same value.
            const float f = float(pick(100000)) / 64;
            return {QVariant(f), QVariant(double(f))};
        }
        case 8: {
            // From 2001 on to the millisecond, before it in whole seconds:
            // libplist 2.2 drops the sign of a fraction of a second there.
            const qint64 reference = 978307200000;
            // Either branch reaches at most two thousand million seconds, some 63 years, from
            // 2001. That stays between 1933 and 2069, beyond which the writer refuses dates.
            const qint64 ms = pick(3) ? reference + qint64(m_random() % 2'000'000'000'000ull)
                                      : reference - qint64(m_random() % 2'000'000'000ull) * 1000;
            const QDateTime date = QDateTime::fromMSecsSinceEpoch(ms, pick(2) ? Qt::UTC : Qt::LocalTime);
            return {date, date};
        }
        case 9: {
            // One block in four has 300 bytes, enough for a count of two bytes; the others have 0
            // to 39, on both sides of the limit for a count in the marker.
            QByteArray data(pick(4) ? pick(40) : 300, Qt::Uninitialized);
            for (char &c : data) c = char(m_random());
            return {data, data};
        }
        case 10: {
            const auto v = short(m_random());
            return {QVariant::fromValue(v), QVariant(qint64(v))};
        }
        default: {
            const QString text = string();
            return {text, text};
        }
        }
    }

private:
    // Gives 0 to n - 1, and 0 for an empty range instead of dividing by zero.
    int pick(std::size_t n) { return n ? int(m_random() % n) : 0; }

    // A string from the pool, shared or copied, or a new one.
    QString string()
    {
        switch (pick(3)) {
        case 0: return m_pool[pick(std::size_t(m_pool.size()))];
        case 1: {
            const QString &text = m_pool[pick(std::size_t(m_pool.size()))];
            // Built from pointer and size, the copy gets characters of its own: equal text at
            // another address, which can be recognised only by its content.
            return QString(text.constData(), text.size());
        }
        default: return freshString();
        }
    }

    QString freshString()
    {
        static const QString alphabet = u"abcdefghijklmnopqrstuvwxyz ABC012/._-#\u007f\u0080éüß東京\U0001F600\U0001F3F3"_s;
        QString text;
        // Counts draws, not code units: a surrogate pair adds two at once. A third of the strings
        // may be longer, up to 79 draws.
        for (int i = 0, n = pick(3) ? pick(12) : pick(80); i < n; ++i) {
            const int at = pick(std::size_t(alphabet.size()));
            // Surrogates are taken in pairs.
            if (alphabet[at].isLowSurrogate()) text += alphabet.mid(at - 1, 2);
            else if (alphabet[at].isHighSurrogate()) text += alphabet.mid(at, 2);
            else text += alphabet[at];
        }
        return text;
    }

    // Declared before the pool, so it is seeded by the time the constructor draws strings from it.
    std::mt19937_64 m_random;
    QStringList m_pool;
};

// `actual` is `expected` with the same types throughout; a date may lie a
// millisecond early, lost where the readers truncate its seconds as a double.
testing::AssertionResult sameValue(const QVariant &actual, const QVariant &expected, const QString &path = u"/"_s)
{
    const auto fail = [&] {
        return testing::AssertionFailure() << "at " << path.toStdString() << ": " << actual.typeName() << " "
                                           << actual.toString().toStdString() << " for " << expected.typeName()
                                           << " " << expected.toString().toStdString();
    };
    // Checked before the values, because QVariant's own comparison lets numbers of different types
    // be equal, and a changed type would pass unseen.
    if (actual.typeId() != expected.typeId()) return fail();
    switch (expected.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap a = actual.toMap(), e = expected.toMap();
        // A QVariantMap keeps its keys sorted, so the lists match whenever the sets of keys do.
        if (a.keys() != e.keys()) return fail();
        for (auto it = e.cbegin(); it != e.cend(); ++it)
            if (auto r = sameValue(a.value(it.key()), it.value(), path + it.key() + u'/'); !r) return r;
        return testing::AssertionSuccess();
    }
    case QMetaType::QVariantList: {
        const QVariantList a = actual.toList(), e = expected.toList();
        if (a.size() != e.size()) return fail();
        for (qsizetype i = 0; i < e.size(); ++i)
            if (auto r = sameValue(a[i], e[i], path + QString::number(i) + u'/'); !r) return r;
        return testing::AssertionSuccess();
    }
    case QMetaType::QDateTime: {
        // Only an early date is let through: 999 for 1000 gives 1, while 1001 gives -1 and fails.
        const qint64 lost = expected.toDateTime().toMSecsSinceEpoch() - actual.toDateTime().toMSecsSinceEpoch();
        return lost == 0 || lost == 1 ? testing::AssertionSuccess() : fail();
    }
    default:
        return actual == expected ? testing::AssertionSuccess() : fail();
    }
}

} // namespace

TEST(PropertyList, RandomValuesReadBackAlikeByBothReaders)
{
    // Small and large trees, so references and offsets of every width are
    // written; each case is one seed and its shape.
    const struct {
        quint64 seed;
        int depth, breadth;
    } cases[] = {
        {1, 0, 0}, {2, 1, 3}, {3, 1, 20}, {4, 2, 12}, {5, 3, 10}, {6, 4, 12}, {7, 4, 24}, {8, 5, 16}, {9, 4, 36},
    };
    // Collects the reference widths met, to prove that the shapes above really reach one, two and
    // four bytes. After changing a seed, a shape or the drawing of values, this may need other
    // cases.
    QSet<int> refSizes;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seed);
        RandomValues random(c.seed);
        const auto [value, expected] = random.tree(c.depth, c.breadth);
        const auto bytes = PropertyList::encodeBinary(value);
        ASSERT_TRUE(bytes);
        // The three 64-bit numbers take the last 24 bytes, so the byte before them, 25 from the
        // end, is the reference width.
        refSizes.insert(bytes->at(bytes->size() - 25));
        const auto ours = PropertyList::decode(*bytes);
        const auto theirs = PropertyList::decodeWithLibplist(*bytes);
        ASSERT_TRUE(ours);
        ASSERT_TRUE(theirs);
        EXPECT_TRUE(sameValue(*ours, expected));
        EXPECT_TRUE(sameValue(*theirs, expected));
        // No millisecond is forgiven here: if one reader gives a date early, the other must do the
        // same.
        EXPECT_EQ(*ours, *theirs);
    }
    EXPECT_EQ(refSizes, (QSet<int>{1, 2, 4}));
}

TEST(PropertyList, ReferencesWidenAtTheirLimits)
{
    // A list of n distinct integers is n + 1 objects.
    const struct {
        int items;
        int refSize;
    } cases[] = {{254, 1}, {255, 2}, {65534, 2}, {65535, 4}};
    // The list is an object too, so 254 items make 255 objects and one-byte references, and 255
    // items make 256 and two bytes. The same step from two bytes to four comes between 65535 and
    // 65536 objects.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.items);
        QVariantList list;
        for (int i = 0; i < c.items; ++i) list.append(i);
        const auto bytes = PropertyList::encodeBinary(list);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(bytes->at(bytes->size() - 25), c.refSize);
        EXPECT_EQ(PropertyList::decode(*bytes), QVariant(list));
        EXPECT_EQ(PropertyList::decodeWithLibplist(*bytes), PropertyList::decode(*bytes));
    }
}

TEST(PropertyList, EqualStringsAreWrittenOnce)
{
    // Strings many times over, in lists small and large: each distinct text
    // is one object, however many the table of texts seen grew to hold.
    for (const int distinct : {3, 40, 300}) {
        SCOPED_TRACE(distinct);
        QVariantList list;
        // Each pass builds its strings anew, so the copies are equal without sharing characters.
        for (int copy = 0; copy < 5; ++copy)
            for (int i = 0; i < distinct; ++i) list.append(QString(u"text "_s + QString::number(i)));
        const auto bytes = PropertyList::encodeBinary(list);
        ASSERT_TRUE(bytes);
        // The object count starts 24 bytes from the end. Three texts written five times give 15
        // items but a count of 4: the texts and the list.
        EXPECT_EQ(qFromBigEndian<quint64>(bytes->constData() + bytes->size() - 24), quint64(distinct + 1));
        EXPECT_EQ(PropertyList::decode(*bytes), QVariant(list));
    }
}

TEST(PropertyList, MalformedBinaryDataFailCleanly)
{
    // A list holding the text "x": objects at 8 and 10, the table at 12, the trailer at 14, 46
    // bytes in all. The cases below that alter a copy rely on these positions.
    const QByteArray ok = assemble({bytes({0xA1, 1}), bytes({0x51, 'x'})});
    // The untouched file must be readable, or the refusals below would prove nothing about the
    // byte each case changes.
    ASSERT_EQ(PropertyList::decode(ok), QVariant(QVariantList{u"x"_s}));

    // Counts from 1 for the last byte. The numbers are big-endian, so 17, 9 and 1 are the low
    // bytes of the object count, the top object and the table's position.
    auto withTrailerByte = [&](int fromEnd, char value) {
        QByteArray b = ok;
        b[b.size() - fromEnd] = value;
        return b;
    };
    // 40 arrays each holding the next one twice: 2^40 items when expanded.
    QList<QByteArray> doubling;
    // Array i refers twice to object i + 1, and the last one to the text added after the loop. The
    // file stays tiny, so the reader must limit the expanded size and not the number of objects.
    for (int i = 0; i < 40; ++i) doubling.append(bytes({0xA2, i + 1, i + 1}));
    doubling.append(bytes({0x51, 'x'}));
    // 300 arrays nested one in the next, with two-byte references.
    QByteArray deepFile = "bplist00";
    {
        QList<quint64> offsets;
        for (int i = 0; i < 300; ++i) {
            offsets.append(quint64(deepFile.size()));
            // Each array holds the next, its reference written high byte first; the last is empty
            // and ends the chain, so that depth alone is the reason to refuse it.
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

    // Each case should break one rule. A dictionary lists its key references before its values, so
    // {0xD1, 2, 1} has object 2 as key and object 1 as value, and object 1 leads back to object 0.
    // The overlong string claims 2^63 - 1 characters, a length that would overflow if added to a
    // position before being checked.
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
        // Cycles and shared arrays must be refused in reasonable time as well; a reader that
        // followed them blindly would not return.
        EXPECT_FALSE(PropertyList::decode(c.data));
    }
}

TEST(PropertyList, DamagedBinaryDataNeverCrash)
{
    const auto valid = PropertyList::encodeBinary(sampleValue());
    ASSERT_TRUE(valid);
    // A fixed seed makes a failing round repeatable.
    std::mt19937 random(20261216);
    int decoded = 0;
    const int total = test::rounds(3000);
    for (int round = 0; round < total; ++round) {
        QByteArray damaged = *valid;
        // Needs n above zero, which holds here because the encoded sample is never empty.
        const auto pick = [&](qsizetype n) { return qsizetype(random() % quint64(n)); };
        switch (round % 4) {
        case 0: // a few bytes anywhere
            // Positions may repeat and a new byte may equal the old one, so a round can leave the
            // file readable.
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
            // The trailer survives, but its count and table position usually describe a longer
            // file than the one now in front of it, so the bounds checks are tried rather than the
            // search for a trailer.
            damaged = damaged.left(pick(damaged.size())) + damaged.right(32);
            break;
        }
        // What was decoded is not examined; reaching the end of the loop is the main result.
        if (PropertyList::decode(damaged)) ++decoded;
    }
    // Some damage leaves a readable file (a changed character, say); most does not.
    EXPECT_GT(decoded, 0);
    // The two bounds keep the test meaningful: a reader that refused everything would fail the
    // first, one that accepted everything the second.
    EXPECT_LT(decoded, total);
}

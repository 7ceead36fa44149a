#include "Platform/PropertyList.h"

#include <QDateTime>
#include <QtEndian>
#include <QHash>
#include <QStringList>
#include <QTimeZone>

#include <plist/plist.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace wenk::PropertyList {

namespace {

// Property-list dates count from 2001-01-01 00:00 UTC.
const QDateTime &referenceDate()
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return reference;
}

struct PlistFree {
    void operator()(plist_t p) const { plist_free(p); }
};
using Node = std::unique_ptr<void, PlistFree>;

// Bytes appended at the end of a QByteArray whose size is the capacity, so
// a write is a bounds check and a copy.
class ByteBuffer {
public:
    explicit ByteBuffer(qsizetype capacity)
        : m_bytes(capacity, Qt::Uninitialized)
    {
        adviseHugePages();
    }

    qsizetype size() const { return m_size; }
    char *data() { return m_bytes.data(); }
    const char *data() const { return m_bytes.constData(); }

    // `n` bytes at the end, to be filled.
    char *room(qsizetype n)
    {
        if (n > m_bytes.size() - m_size) {
            m_bytes.resize(std::max(m_bytes.size() * 2, m_size + n));
            adviseHugePages();
        }
        char *p = m_bytes.data() + m_size;
        m_size += n;
        return p;
    }

    void truncate(qsizetype size) { m_size = size; }

    QByteArray take()
    {
        m_bytes.resize(m_size);
        return std::move(m_bytes);
    }

private:
    // Blocks this large are mapped memory: the system's realloc moves them
    // without copying, and pages not yet written cost nothing. They are
    // written once from start to end, and fault in far fewer times in
    // large pages.
    void adviseHugePages()
    {
#ifdef MADV_HUGEPAGE
        constexpr quintptr huge = quintptr(2) << 20;
        if (m_bytes.size() < qsizetype(4 * huge)) return;
        const auto start = quintptr(m_bytes.data());
        const quintptr from = (start + huge - 1) & ~(huge - 1), to = (start + quintptr(m_bytes.size())) & ~(huge - 1);
        madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
#endif
    }

    QByteArray m_bytes;
    qsizetype m_size = 0;
};

// Binary property lists are written here rather than by libplist: its
// writer files every object in a fixed table of 4096 buckets under a weak
// hash, which takes minutes for a launch snapshot of ten thousand notes.
// Objects go straight into one buffer, children ahead of their container, so
// no object is held or copied on its own; equal strings are written once, as
// plutil does.
class BinaryWriter {
public:
    // The encoding of `value`; nothing for a value a property list cannot carry.
    static std::optional<QByteArray> encode(const QVariant &value)
    {
        // References are as wide as the object count needs, which is known
        // only at the end: the widths are tried from the narrowest, and a
        // try gives up at the first object it cannot name. A large list loses
        // the work of its first 65,790 objects.
        for (int refSize = 1;; refSize *= 2) {
            try {
                BinaryWriter writer(refSize);
                const auto top = writer.add(value);
                if (!top) return std::nullopt;
                return writer.finish(*top);
            } catch (const TooManyObjects &) {
            }
        }
    }

private:
    struct TooManyObjects {};

    // A list past 65,535 objects starts with room for millions of objects
    // and a million strings (mapped, so untouched room costs nothing), a
    // smaller one in a few pages, and one of at most 255 objects (the first
    // try) in a few hundred bytes: most lists are a handful of values, such
    // as a synced row's metadata written for every record, and the room of
    // a larger list cost them far more than their writing.
    explicit BinaryWriter(int refSize)
        : m_refSize(refSize)
        , m_maxCount(refSize == 8 ? ~quint64(0) : (quint64(1) << (8 * refSize)) - 1)
        , m_out(refSize > 2 ? 64 << 20 : refSize == 2 ? 1 << 14 : 1 << 8)
        , m_offsets(refSize > 2 ? 32 << 20 : refSize == 2 ? 1 << 12 : 1 << 8)
        , m_recentBits(refSize == 1 ? 4 : 10)
    {
        m_pending.reserve(refSize == 1 ? 16 : 256);
        if (refSize > 2) m_written.reserve(1 << 20);
        m_slots.resize(refSize > 2 ? 1 << 18 : refSize == 2 ? 1024 : 16);
        m_recent.resize(std::size_t(1) << m_recentBits);
        std::memcpy(m_out.room(8), "bplist00", 8);
    }

    // The index of the object for `value`; nothing for a value a property
    // list cannot carry.
    std::optional<quint64> add(const QVariant &value)
    {
        switch (value.typeId()) {
        case QMetaType::QVariantMap: {
            const auto &map = *static_cast<const QVariantMap *>(value.constData());
            const auto n = std::size_t(map.size());
            // Keys, then values, as the dictionary lists them; items write
            // their own references above these.
            const std::size_t base = m_pending.size();
            m_pending.resize(base + 2 * n);
            std::size_t i = 0;
            for (auto it = map.cbegin(); it != map.cend(); ++it, ++i) {
                m_pending[base + i] = addString(it.key());
                const auto item = add(it.value());
                if (!item) return std::nullopt;
                m_pending[base + n + i] = *item;
            }
            return container(0xD, n, base, 2 * n);
        }
        case QMetaType::QVariantList: {
            const auto &list = *static_cast<const QVariantList *>(value.constData());
            const std::size_t base = m_pending.size();
            for (const QVariant &v : list) {
                const auto item = add(v);
                if (!item) return std::nullopt;
                m_pending.push_back(*item);
            }
            return container(0xA, std::size_t(list.size()), base, std::size_t(list.size()));
        }
        case QMetaType::QStringList: {
            const auto &list = *static_cast<const QStringList *>(value.constData());
            const std::size_t base = m_pending.size();
            for (const QString &text : list) m_pending.push_back(addString(text));
            return container(0xA, std::size_t(list.size()), base, std::size_t(list.size()));
        }
        case QMetaType::QString:
            return addString(*static_cast<const QString *>(value.constData()));
        case QMetaType::Bool: {
            const quint64 index = begin();
            put(value.toBool() ? 0x09 : 0x08);
            return index;
        }
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Long:
            // Stored as the 64-bit pattern; read back through the same cast.
            return integer(std::uint64_t(value.toLongLong()));
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
        case QMetaType::ULong:
            return integer(value.toULongLong());
        case QMetaType::Double:
        case QMetaType::Float:
            return real(0x23, value.toDouble());
        case QMetaType::QDateTime: {
            const auto &date = *static_cast<const QDateTime *>(value.constData());
            if (!canEncodeDate(date)) return std::nullopt;
            const qint64 ms = referenceDate().msecsTo(date);
            const qint64 sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
            // The same seconds libplist's reader splits again into seconds and microseconds.
            const qint64 usec = (ms - sec * 1000) * 1000;
            return real(0x33, double(sec) + double(usec) / 1000000);
        }
        case QMetaType::QByteArray: {
            const auto &data = *static_cast<const QByteArray *>(value.constData());
            const quint64 index = begin();
            marker(0x4, quint64(data.size()));
            std::memcpy(room(data.size()), data.constData(), std::size_t(data.size()));
            return index;
        }
        default:
            return std::nullopt;
        }
    }

    QByteArray finish(quint64 top)
    {
        const quint64 count = objectCount();
        const auto tableOffset = quint64(m_out.size());
        const int offsetSize = bytesFor(tableOffset);
        char *table = m_out.room(qsizetype(count) * offsetSize);
        const char *offsets = m_offsets.data();
        for (quint64 i = 0; i < count; ++i) {
            quint64 offset = 0;
            std::memcpy(&offset, offsets + i * sizeof offset, sizeof offset);
            switch (offsetSize) {
            case 1: table[i] = char(offset); break;
            case 2: qToBigEndian(quint16(offset), table + 2 * i); break;
            case 4: qToBigEndian(quint32(offset), table + 4 * i); break;
            default: qToBigEndian(offset, table + 8 * i); break;
            }
        }
        char *trailer = m_out.room(32);
        std::memset(trailer, 0, 6);
        trailer[6] = char(offsetSize);
        trailer[7] = char(m_refSize);
        qToBigEndian(count, trailer + 8);
        qToBigEndian(top, trailer + 16);
        qToBigEndian(tableOffset, trailer + 24);
        return m_out.take();
    }

    static int bytesFor(quint64 value)
    {
        if (value <= 0xFF) return 1;
        if (value <= 0xFFFF) return 2;
        if (value <= 0xFFFFFFFFull) return 4;
        return 8;
    }

    char *room(qsizetype n) { return m_out.room(n); }
    void put(quint8 byte) { *room(1) = char(byte); }

    quint64 objectCount() const { return quint64(m_offsets.size()) / sizeof(quint64); }

    // Starts the next object at the end of the output; its index.
    quint64 begin()
    {
        const quint64 index = objectCount();
        if (index == m_maxCount) throw TooManyObjects{};
        const auto offset = quint64(m_out.size());
        std::memcpy(m_offsets.room(sizeof offset), &offset, sizeof offset);
        return index;
    }

    // A type nibble with its count, the count as a following integer from 15 on.
    void marker(quint8 type, quint64 count)
    {
        if (count < 15) {
            put(quint8((type << 4) | count));
            return;
        }
        put(quint8((type << 4) | 0xF));
        writeInteger(count);
    }

    void writeInteger(quint64 value)
    {
        const int size = bytesFor(value);
        char *p = room(1 + size);
        *p++ = char(0x10 | (size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3));
        switch (size) {
        case 1: *p = char(value); break;
        case 2: qToBigEndian(quint16(value), p); break;
        case 4: qToBigEndian(quint32(value), p); break;
        default: qToBigEndian(value, p); break;
        }
    }

    // Copies ASCII characters as bytes, four at a time; false at the first
    // that is not ASCII.
    static bool narrowAscii(const char16_t *from, qsizetype n, char *to)
    {
        qsizetype i = 0;
        for (; i + 4 <= n; i += 4) {
            quint64 w = 0;
            std::memcpy(&w, from + i, 8);
            if (w & 0xFF80FF80FF80FF80ull) return false;
            // The low byte of each character, in memory order on either endianness.
            const char bytes[4] = {char(from[i]), char(from[i + 1]), char(from[i + 2]), char(from[i + 3])};
            std::memcpy(to + i, bytes, 4);
        }
        for (; i < n; ++i) {
            if (from[i] >= 0x80) return false;
            to[i] = char(from[i]);
        }
        return true;
    }

    quint64 integer(quint64 value)
    {
        const quint64 index = begin();
        writeInteger(value);
        return index;
    }

    quint64 real(quint8 markerByte, double value)
    {
        const quint64 index = begin();
        char *p = room(9);
        *p = char(markerByte);
        quint64 bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        qToBigEndian(bits, p + 1);
        return index;
    }

    // A container of `count` items whose `refs` references wait in
    // m_pending from `base` on; they are taken off.
    quint64 container(quint8 type, std::size_t count, std::size_t base, std::size_t refs)
    {
        const quint64 index = begin();
        marker(type, count);
        const quint64 *ref = m_pending.data() + base;
        char *p = room(qsizetype(refs) * m_refSize);
        switch (m_refSize) {
        case 1: for (std::size_t i = 0; i < refs; ++i) p[i] = char(ref[i]); break;
        case 2: for (std::size_t i = 0; i < refs; ++i) qToBigEndian(quint16(ref[i]), p + 2 * i); break;
        case 4: for (std::size_t i = 0; i < refs; ++i) qToBigEndian(quint32(ref[i]), p + 4 * i); break;
        default: for (std::size_t i = 0; i < refs; ++i) qToBigEndian(ref[i], p + 8 * i); break;
        }
        m_pending.resize(base);
        return index;
    }

    quint64 addString(const QString &text)
    {
        // Most repeats are copies sharing one string's characters (every
        // record's keys share their literal's), found by address before the
        // characters are hashed. Every string passed here lives in the value
        // being written, so an address and length seen once keep their text.
        Recent &recent = m_recent[(quintptr(text.constData()) * 0x9E3779B97F4A7C15ull) >> (64 - m_recentBits)];
        if (recent.data == text.constData() && recent.size == text.size()) return recent.index;

        const size_t fullHash = qHash(QStringView(text), m_seed);
        const auto hash = quint32(fullHash ^ (fullHash >> 32));
        std::size_t mask = m_slots.size() - 1, i = hash & mask;
        for (; m_slots[i].written; i = (i + 1) & mask) {
            if (m_slots[i].hash != hash) continue;
            const Written &w = m_written[m_slots[i].written - 1];
            if (w.size == text.size()
                && std::memcmp(w.data, text.constData(), std::size_t(text.size()) * sizeof(QChar)) == 0) {
                // Only repeats are remembered, so strings met once do not
                // push out the keys.
                recent = {text.constData(), text.size(), w.index};
                return w.index;
            }
        }
        const quint64 index = writeString(text);
        if (m_written.size() < std::numeric_limits<quint32>::max()) { // else written again: still valid
            m_written.push_back({text.constData(), text.size(), index});
            m_slots[i] = {hash, quint32(m_written.size())};
            if (m_written.size() * 2 > m_slots.size()) growSlots();
        }
        return index;
    }

    void growSlots()
    {
        std::vector<Slot> slots(m_slots.size() * 2);
        const std::size_t mask = slots.size() - 1;
        for (const Slot &slot : m_slots) {
            if (!slot.written) continue;
            std::size_t i = slot.hash & mask;
            while (slots[i].written) i = (i + 1) & mask;
            slots[i] = slot;
        }
        m_slots = std::move(slots);
    }

    quint64 writeString(const QString &text)
    {
        const quint64 index = begin();
        const qsizetype n = text.size();
        const qsizetype at = m_out.size();
        marker(0x5, quint64(n));
        // Written as ASCII while checking that it is; a string that is not
        // becomes UTF-16 over the same bytes.
        const auto *chars = reinterpret_cast<const char16_t *>(text.constData());
        if (!narrowAscii(chars, n, room(n))) {
            m_out.data()[at] = char(0x60 | (m_out.data()[at] & 0xF));
            m_out.truncate(m_out.size() - n);
            qToBigEndian<quint16>(chars, n, room(2 * n));
        }
        return index;
    }

    int m_refSize;
    quint64 m_maxCount; // objects the references can name
    ByteBuffer m_out;
    ByteBuffer m_offsets; // each object's, as a native quint64
    std::vector<quint64> m_pending; // references of containers being written
    // The strings written, by their characters: open addressing over a
    // power-of-two table at most half full. Like the recent ones below they
    // point into the value being written; nothing is copied or counted.
    struct Written {
        const QChar *data;
        qsizetype size;
        quint64 index;
    };
    struct Slot {
        quint32 hash = 0;
        quint32 written = 0; // the position in m_written plus one; 0 for none
    };
    std::vector<Written> m_written;
    std::vector<Slot> m_slots;
    size_t m_seed = QHashSeed::globalSeed();
    struct Recent {
        const QChar *data = nullptr;
        qsizetype size = -1;
        quint64 index = 0;
    };
    int m_recentBits;
    std::vector<Recent> m_recent;
};

QVariant fromNode(plist_t node, bool *ok)
{
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        for (;;) {
            char *key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iter, &key, &item);
            if (!key) break;
            map.insert(QString::fromUtf8(key), fromNode(item, ok));
            std::free(key);
        }
        std::free(iter);
        return map;
    }
    case PLIST_ARRAY: {
        // libplist finds the n-th item of a parsed array by walking from the
        // first, so the items are taken from the front and dropped (the tree
        // is ours and thrown away after decoding).
        QVariantList list;
        list.reserve(plist_array_get_size(node));
        while (plist_t item = plist_array_get_item(node, 0)) {
            list.append(fromNode(item, ok));
            plist_array_remove_item(node, 0);
        }
        return list;
    }
    case PLIST_STRING: {
        uint64_t length = 0;
        const char *text = plist_get_string_ptr(node, &length);
        return QString::fromUtf8(text, qsizetype(length));
    }
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return bool(b);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return qint64(v);
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return d;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // libplist truncates the microseconds too; round them to the millisecond.
        return referenceDate().addMSecs(qint64(sec) * 1000 + std::llround(double(usec) / 1000)).toLocalTime();
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char *data = plist_get_data_ptr(node, &length);
        return QByteArray(data, qsizetype(length));
    }
    default:
        *ok = false;
        return {};
    }
}

} // namespace

bool canEncodeDate(const QDateTime &date)
{
    if (!date.isValid()) return false;
    const qint64 ms = referenceDate().msecsTo(date);
    const qint64 sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    return sec >= std::numeric_limits<int32_t>::min() && sec <= std::numeric_limits<int32_t>::max();
}

std::optional<QByteArray> encodeBinary(const QVariant &value)
{
    return BinaryWriter::encode(value);
}

std::optional<QVariant> decodeWithLibplist(const QByteArray &data)
{
    if (data.isEmpty() || data.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(data.constData(), uint32_t(data.size()), &root);
    if (!root) return std::nullopt;
    Node owner(root);
    bool ok = true;
    QVariant value = fromNode(root, &ok);
    if (!ok) return std::nullopt;
    return value;
}

std::optional<QVariant> decode(const QByteArray &data)
{
    // libplist 2.2 takes seconds to parse a launch snapshot and builds a tree
    // that is then copied once more; binary data are read in place instead.
    if (!data.startsWith("bplist00")) return decodeWithLibplist(data);
    const BinaryReader reader(data);
    if (!reader.isValid()) return std::nullopt;
    return reader.variant(reader.top());
}

// ---- BinaryReader ----

namespace {

constexpr quint64 headerSize = 8;
constexpr quint64 trailerSize = 32;

quint64 bigEndian(const uchar *p, int size)
{
    switch (size) {
    case 1: return *p;
    case 2: return qFromBigEndian<quint16>(p);
    case 4: return qFromBigEndian<quint32>(p);
    case 8: return qFromBigEndian<quint64>(p);
    default: {
        quint64 value = 0;
        for (int i = 0; i < size; ++i) value = (value << 8) | p[i];
        return value;
    }
    }
}

double realFrom(const uchar *p, int size)
{
    if (size == 4) {
        const quint32 bits = quint32(bigEndian(p, 4));
        float f = 0;
        std::memcpy(&f, &bits, sizeof f);
        return double(f);
    }
    const quint64 bits = bigEndian(p, 8);
    double d = 0;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

} // namespace

struct BinaryReader::Object {
    Kind kind = Kind::Invalid;
    quint8 info = 0;          // the marker's low nibble
    quint64 count = 0;        // bytes of a number, characters, items or entries
    const uchar *payload = nullptr;
};

BinaryReader::BinaryReader(QByteArrayView data)
{
    const auto size = quint64(data.size());
    if (size < headerSize + 1 + trailerSize || !data.startsWith("bplist00")) return;
    const auto *bytes = reinterpret_cast<const uchar *>(data.data());
    const uchar *trailer = bytes + size - trailerSize;
    const int offsetSize = trailer[6], refSize = trailer[7];
    const quint64 count = bigEndian(trailer + 8, 8), top = bigEndian(trailer + 16, 8),
                  table = bigEndian(trailer + 24, 8);
    const auto validSize = [](int s) { return s == 1 || s == 2 || s == 4 || s == 8; };
    const quint64 trailerStart = size - trailerSize;
    if (!validSize(offsetSize) || !validSize(refSize) || count == 0 || top >= count || table <= headerSize
        || table > trailerStart || count > (trailerStart - table) / quint64(offsetSize))
        return;
    m_bytes = bytes;
    m_table = bytes + table;
    m_objectsEnd = table;
    m_count = count;
    m_top = top;
    m_offsetSize = offsetSize;
    m_refSize = refSize;
    // Unshared containers hold at most one reference per byte of the file;
    // the slack lets a reader look at some of them twice and covers the
    // slices threads hold unspent (see charge).
    m_budget = qint64(std::min<quint64>(size, quint64(1) << 40) * 2 + (1 << 16));
    static std::atomic<quint64> readers = 0;
    m_serial = ++readers;
}

BinaryReader::Object BinaryReader::object(Ref ref) const
{
    if (ref >= m_count) return {};
    const quint64 offset = bigEndian(m_table + ref * quint64(m_offsetSize), m_offsetSize);
    if (offset < headerSize || offset >= m_objectsEnd) return {};
    const uchar *p = m_bytes + offset;
    const uchar *end = m_bytes + m_objectsEnd;
    const uchar marker = *p++;
    Object o;
    o.info = marker & 0xF;
    const auto room = [&] { return quint64(end - p); };
    // A fixed-size payload of `bytes`.
    const auto sized = [&](Kind kind, quint64 bytes) {
        if (bytes > room()) return Object{};
        o.kind = kind;
        o.count = bytes;
        o.payload = p;
        return o;
    };
    // A counted payload of `unit` bytes per element; counts from 15 on follow
    // the marker as an integer object.
    const auto counted = [&](Kind kind, quint64 unit) {
        quint64 n = o.info;
        if (n == 0xF) {
            if (room() < 1 || (*p & 0xF0) != 0x10 || (*p & 0x0F) > 3) return Object{};
            const int bytes = 1 << (*p & 0x0F);
            ++p;
            if (quint64(bytes) > room()) return Object{};
            n = bigEndian(p, bytes);
            p += bytes;
        }
        if (n > room() / unit) return Object{};
        o.kind = kind;
        o.count = n;
        o.payload = p;
        return o;
    };
    switch (marker >> 4) {
    case 0x0:
        if (o.info == 0x0) return sized(Kind::Null, 0);
        if (o.info == 0x8 || o.info == 0x9) return sized(Kind::Bool, 0);
        return {};
    case 0x1:
        if (o.info > 4) return {};
        return sized(Kind::Integer, quint64(1) << o.info);
    case 0x2:
        if (o.info != 2 && o.info != 3) return {};
        return sized(Kind::Real, quint64(1) << o.info);
    case 0x3:
        if (o.info != 3) return {};
        return sized(Kind::Date, 8);
    case 0x4: return counted(Kind::Data, 1);
    case 0x5: return counted(Kind::AsciiString, 1);
    case 0x6: return counted(Kind::Utf16String, 2);
    case 0x8: return sized(Kind::Uid, quint64(o.info) + 1);
    case 0xA: return counted(Kind::Array, quint64(m_refSize));
    case 0xC: return counted(Kind::Set, quint64(m_refSize));
    case 0xD: return counted(Kind::Dict, 2 * quint64(m_refSize));
    default: return {};
    }
}

BinaryReader::Kind BinaryReader::kind(Ref ref) const
{
    return object(ref).kind;
}

std::optional<bool> BinaryReader::boolean(Ref ref) const
{
    const Object o = object(ref);
    if (o.kind != Kind::Bool) return std::nullopt;
    return o.info == 0x9;
}

std::optional<qint64> BinaryReader::integer(Ref ref) const
{
    const Object o = object(ref);
    if (o.kind != Kind::Integer) return std::nullopt;
    if (o.count == 16) return qint64(bigEndian(o.payload + 8, 8));
    return qint64(bigEndian(o.payload, int(o.count)));
}

std::optional<double> BinaryReader::real(Ref ref) const
{
    const Object o = object(ref);
    if (o.kind != Kind::Real) return std::nullopt;
    return realFrom(o.payload, int(o.count));
}

std::optional<qint64> BinaryReader::dateMSecsSinceEpoch(Ref ref) const
{
    const Object o = object(ref);
    if (o.kind != Kind::Date) return std::nullopt;
    const double d = realFrom(o.payload, 8);
    if (!(d > double(std::numeric_limits<int32_t>::min()) - 1) || !(d < double(std::numeric_limits<int32_t>::max()) + 1))
        return std::nullopt;
    // Rounded, not truncated: a whole millisecond is seldom exact in binary,
    // and 0.287 s stored as 0.28699... must read back as 287 ms.
    return referenceDate().toMSecsSinceEpoch() + std::llround(d * 1000);
}

std::optional<QDateTime> BinaryReader::date(Ref ref) const
{
    const auto ms = dateMSecsSinceEpoch(ref);
    if (!ms) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC).toLocalTime();
}

std::optional<QString> BinaryReader::string(Ref ref) const
{
    const Object o = object(ref);
    if (o.kind == Kind::AsciiString)
        return QString::fromUtf8(reinterpret_cast<const char *>(o.payload), qsizetype(o.count));
    if (o.kind != Kind::Utf16String) return std::nullopt;
    QString text(qsizetype(o.count), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (quint64 i = 0; i < o.count; ++i) out[i] = char16_t((o.payload[2 * i] << 8) | o.payload[2 * i + 1]);
    return text;
}

std::optional<QLatin1StringView> BinaryReader::ascii(Ref ref) const
{
    const Object o = object(ref);
    if (o.kind != Kind::AsciiString) return std::nullopt;
    return QLatin1StringView(reinterpret_cast<const char *>(o.payload), qsizetype(o.count));
}

std::optional<QByteArray> BinaryReader::data(Ref ref) const
{
    const Object o = object(ref);
    if (o.kind != Kind::Data) return std::nullopt;
    return QByteArray(reinterpret_cast<const char *>(o.payload), qsizetype(o.count));
}

bool BinaryReader::charge(quint64 count) const
{
    // Each thread takes the budget in slices, so threads reading one file
    // together do not all write the same counter.
    constexpr qint64 slice = 4096;
    thread_local quint64 owner = 0;
    thread_local qint64 allowance = 0;
    if (owner != m_serial) {
        owner = m_serial;
        allowance = 0;
    }
    const qint64 cost = qint64(std::min<quint64>(count, quint64(1) << 40)) + 1;
    if (cost <= allowance) {
        allowance -= cost;
        return true;
    }
    const qint64 take = std::max(cost, slice);
    if (m_budget.fetch_sub(take, std::memory_order_relaxed) < take) return false;
    allowance += take - cost;
    return true;
}

std::optional<BinaryReader::Container> BinaryReader::list(Ref ref) const
{
    const Object o = object(ref);
    if ((o.kind != Kind::Array && o.kind != Kind::Set) || !charge(o.count)) return std::nullopt;
    return Container{o.kind, o.count, o.payload};
}

std::optional<BinaryReader::Container> BinaryReader::dictionary(Ref ref) const
{
    const Object o = object(ref);
    if (o.kind != Kind::Dict || !charge(2 * o.count)) return std::nullopt;
    return Container{o.kind, o.count, o.payload};
}

BinaryReader::Ref BinaryReader::item(const Container &container, quint64 i) const
{
    if (i >= container.count) return noRef;
    return bigEndian(container.refs + i * quint64(m_refSize), m_refSize);
}

BinaryReader::Ref BinaryReader::value(const Container &container, quint64 i) const
{
    if (container.kind != Kind::Dict || i >= container.count) return noRef;
    return bigEndian(container.refs + (container.count + i) * quint64(m_refSize), m_refSize);
}

std::optional<QVariant> BinaryReader::variant(Ref ref) const
{
    QVarLengthArray<Ref, 16> path;
    return variant(ref, path);
}

std::optional<QVariant> BinaryReader::variant(Ref ref, QVarLengthArray<Ref, 16> &path) const
{
    switch (kind(ref)) {
    case Kind::Bool: return QVariant(*boolean(ref));
    case Kind::Integer: return QVariant(*integer(ref));
    case Kind::Real: return QVariant(*real(ref));
    case Kind::Date: {
        auto d = date(ref);
        if (!d) return std::nullopt;
        return QVariant(*d);
    }
    case Kind::Data: return QVariant(*data(ref));
    case Kind::AsciiString:
    case Kind::Utf16String: return QVariant(*string(ref));
    case Kind::Array:
    case Kind::Set:
    case Kind::Dict: {
        if (path.size() >= maxDepth || std::find(path.cbegin(), path.cend(), ref) != path.cend()) return std::nullopt;
        const auto container = kind(ref) == Kind::Dict ? dictionary(ref) : list(ref);
        if (!container) return std::nullopt;
        path.append(ref);
        std::optional<QVariant> result;
        if (container->kind == Kind::Dict) {
            QVariantMap map;
            quint64 i = 0;
            for (; i < container->count; ++i) {
                auto key = string(item(*container, i));
                if (!key) break;
                auto value = variant(this->value(*container, i), path);
                if (!value) break;
                map.insert(std::move(*key), std::move(*value));
            }
            if (i == container->count) result = QVariant(std::move(map));
        } else {
            QVariantList items;
            items.reserve(qsizetype(container->count));
            quint64 i = 0;
            for (; i < container->count; ++i) {
                auto value = variant(item(*container, i), path);
                if (!value) break;
                items.append(std::move(*value));
            }
            if (i == container->count) result = QVariant(std::move(items));
        }
        path.removeLast();
        return result;
    }
    case Kind::Null:  // libplist 2.2 reads neither, so neither is written
    case Kind::Uid:
    case Kind::Invalid:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace wenk::PropertyList

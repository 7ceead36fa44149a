#include "Platform/PropertyList.h"

#include <QDateTime>
#include <QtEndian>
#include <QHash>
#include <QStringList>
#include <QTimeZone>

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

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

// Binary property lists are written here rather than by libplist: its
// writer files every object in a fixed table of 4096 buckets under a weak
// hash, which takes minutes for a launch snapshot of ten thousand notes.
// Equal strings are written once, as plutil does.
class BinaryWriter {
public:
    // The index of the object for `value`; nothing for a value a property
    // list cannot carry.
    std::optional<quint64> add(const QVariant &value)
    {
        switch (value.typeId()) {
        case QMetaType::QVariantMap: {
            const QVariantMap map = value.toMap();
            const quint64 index = reserve(0xD, quint64(map.size()));
            QList<quint64> keys, values;
            keys.reserve(map.size());
            values.reserve(map.size());
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                keys.append(addString(it.key()));
                const auto item = add(it.value());
                if (!item) return std::nullopt;
                values.append(*item);
            }
            m_objects[qsizetype(index)].refs = keys + values;
            return index;
        }
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            const QVariantList list = value.toList();
            const quint64 index = reserve(0xA, quint64(list.size()));
            QList<quint64> refs;
            refs.reserve(list.size());
            for (const QVariant &v : list) {
                const auto item = add(v);
                if (!item) return std::nullopt;
                refs.append(*item);
            }
            m_objects[qsizetype(index)].refs = std::move(refs);
            return index;
        }
        case QMetaType::QString:
            return addString(value.toString());
        case QMetaType::Bool:
            return scalar(QByteArray(1, value.toBool() ? char(0x09) : char(0x08)));
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Long:
            // Stored as the 64-bit pattern; read back through the same cast.
            return scalar(integer(std::uint64_t(value.toLongLong())));
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
        case QMetaType::ULong:
            return scalar(integer(value.toULongLong()));
        case QMetaType::Double:
        case QMetaType::Float:
            return scalar(real(0x23, value.toDouble()));
        case QMetaType::QDateTime: {
            const QDateTime date = value.toDateTime();
            if (!date.isValid()) return std::nullopt;
            const qint64 ms = referenceDate().msecsTo(date);
            const qint64 sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
            if (sec < std::numeric_limits<int32_t>::min() || sec > std::numeric_limits<int32_t>::max())
                return std::nullopt;
            // The same seconds libplist's reader splits again into seconds and microseconds.
            const qint64 usec = (ms - sec * 1000) * 1000;
            return scalar(real(0x33, double(sec) + double(usec) / 1000000));
        }
        case QMetaType::QByteArray: {
            const QByteArray data = value.toByteArray();
            QByteArray bytes = marker(0x4, quint64(data.size()));
            bytes.append(data);
            return scalar(std::move(bytes));
        }
        default:
            return std::nullopt;
        }
    }

    QByteArray finish(quint64 top) const
    {
        const int refSize = bytesFor(quint64(m_objects.size()));
        QByteArray out("bplist00");
        QList<quint64> offsets;
        offsets.reserve(m_objects.size());
        for (const Object &object : m_objects) {
            offsets.append(quint64(out.size()));
            out.append(object.bytes);
            for (const quint64 ref : object.refs) appendBigEndian(out, ref, refSize);
        }
        const quint64 tableOffset = quint64(out.size());
        const int offsetSize = bytesFor(tableOffset);
        for (const quint64 offset : offsets) appendBigEndian(out, offset, offsetSize);
        out.append(QByteArray(6, '\0'));
        out.append(char(offsetSize));
        out.append(char(refSize));
        appendBigEndian(out, quint64(m_objects.size()), 8);
        appendBigEndian(out, top, 8);
        appendBigEndian(out, tableOffset, 8);
        return out;
    }

private:
    struct Object {
        QByteArray bytes;   // the whole object, or a container's marker and count
        QList<quint64> refs; // a container's references, written after `bytes`
    };

    static void appendBigEndian(QByteArray &out, quint64 value, int size)
    {
        for (int shift = (size - 1) * 8; shift >= 0; shift -= 8) out.append(char((value >> shift) & 0xFF));
    }

    static int bytesFor(quint64 value)
    {
        if (value <= 0xFF) return 1;
        if (value <= 0xFFFF) return 2;
        if (value <= 0xFFFFFFFFull) return 4;
        return 8;
    }

    static QByteArray integer(quint64 value)
    {
        const int size = bytesFor(value);
        QByteArray bytes(1, char(0x10 | (size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3)));
        appendBigEndian(bytes, value, size);
        return bytes;
    }

    static QByteArray real(quint8 markerByte, double value)
    {
        quint64 bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        QByteArray bytes(1, char(markerByte));
        appendBigEndian(bytes, bits, 8);
        return bytes;
    }

    // A type nibble with its count, the count as a following integer from 15 on.
    static QByteArray marker(quint8 type, quint64 count)
    {
        if (count < 15) return QByteArray(1, char((type << 4) | count));
        QByteArray bytes(1, char((type << 4) | 0xF));
        bytes.append(integer(count));
        return bytes;
    }

    quint64 scalar(QByteArray bytes)
    {
        m_objects.append(Object{std::move(bytes), {}});
        return quint64(m_objects.size() - 1);
    }

    quint64 reserve(quint8 type, quint64 count)
    {
        m_objects.append(Object{marker(type, count), {}});
        return quint64(m_objects.size() - 1);
    }

    quint64 addString(const QString &text)
    {
        if (const auto it = m_strings.constFind(text); it != m_strings.cend()) return it.value();
        const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
        QByteArray bytes = marker(ascii ? 0x5 : 0x6, quint64(text.size()));
        if (ascii) {
            bytes.append(text.toLatin1());
        } else {
            bytes.reserve(bytes.size() + text.size() * 2);
            for (const QChar c : text) appendBigEndian(bytes, c.unicode(), 2);
        }
        const quint64 index = scalar(std::move(bytes));
        m_strings.insert(text, index);
        return index;
    }

    QList<Object> m_objects;
    QHash<QString, quint64> m_strings;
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
        return referenceDate().addMSecs(qint64(sec) * 1000 + usec / 1000).toLocalTime();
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

std::optional<QByteArray> encodeBinary(const QVariant &value)
{
    BinaryWriter writer;
    const auto top = writer.add(value);
    if (!top) return std::nullopt;
    return writer.finish(*top);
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
    // Seconds and microseconds truncated apart, as libplist reads a date.
    if (!(d > double(std::numeric_limits<int32_t>::min()) - 1) || !(d < double(std::numeric_limits<int32_t>::max()) + 1))
        return std::nullopt;
    const auto sec = qint64(d);
    const auto usec = qint64((d - double(sec)) * 1000000);
    return referenceDate().toMSecsSinceEpoch() + sec * 1000 + usec / 1000;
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

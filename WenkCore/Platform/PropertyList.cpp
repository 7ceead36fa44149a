#include "Platform/PropertyList.h"

#include <QDateTime>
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

std::optional<QVariant> decode(const QByteArray &data)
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

} // namespace wenk::PropertyList

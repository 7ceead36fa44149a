#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cmath>
#include <limits>
#include <optional>

// Typed reads of the keyed (QVariantMap) form of model values, as a property
// list or JSON reader hands them over: each gives nothing for a value of
// another type, so a decoder can refuse a mistyped record.
namespace wenk::VariantCoding {

inline std::optional<qint64> integer(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return v.toLongLong();
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        if (v.toULongLong() > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
        return v.toLongLong();
    case QMetaType::Double: {
        // JSON numbers arrive as doubles: a whole number in range is an integer.
        const double d = v.toDouble();
        if (d != std::floor(d) || std::fabs(d) > 9.0e15) return std::nullopt;
        return qint64(d);
    }
    default:
        return std::nullopt;
    }
}

// An integer that fits an int.
inline std::optional<int> int32(const QVariant &v)
{
    const auto n = integer(v);
    if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max()) return std::nullopt;
    return int(*n);
}

// A key that is missing or null, as an optional part of a record.
inline bool isAbsent(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

inline std::optional<bool> boolean(const QVariant &v)
{
    if (v.metaType().id() != QMetaType::Bool) return std::nullopt;
    return v.toBool();
}

inline std::optional<QString> string(const QVariant &v)
{
    if (v.metaType().id() != QMetaType::QString) return std::nullopt;
    return v.toString();
}

inline std::optional<QDateTime> date(const QVariant &v)
{
    if (v.metaType().id() != QMetaType::QDateTime || !v.toDateTime().isValid()) return std::nullopt;
    return v.toDateTime();
}

inline std::optional<QVariantMap> map(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::QVariantMap: return v.toMap();
    case QMetaType::QVariantHash: {
        QVariantMap out;
        const QVariantHash h = v.toHash();
        for (auto it = h.begin(); it != h.end(); ++it) out.insert(it.key(), it.value());
        return out;
    }
    default: return std::nullopt;
    }
}

inline std::optional<QVariantList> list(const QVariant &v)
{
    if (v.metaType().id() != QMetaType::QVariantList) return std::nullopt;
    return v.toList();
}

} // namespace wenk::VariantCoding

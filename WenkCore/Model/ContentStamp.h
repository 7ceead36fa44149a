#pragma once

#include <QByteArrayView>
#include <QHashFunctions>
#include <QJsonObject>
#include <QStringView>

#include <optional>

namespace wenk {

// The cheap identity of a note's text: its length in UTF-8 bytes and the
// 64-bit FNV-1a hash of those bytes. Equal stamps count as unchanged text.
struct ContentStamp {
    static constexpr quint64 offsetBasis = 0xcbf29ce484222325ull;
    static constexpr quint64 prime = 0x100000001b3ull;

    qint64 length = 0;
    // The unsigned hash's bit pattern, as stored and encoded.
    qint64 hash = qint64(offsetBasis);

    // The stamp of the empty text.
    ContentStamp() = default;
    ContentStamp(qint64 length, qint64 hash) : length(length), hash(hash) {}
    // The stamp of a text's UTF-8, byte for byte what QString::toUtf8() gives,
    // computed without making that copy.
    explicit ContentStamp(QStringView text);
    static ContentStamp ofUtf8(QByteArrayView bytes);

    // The number of bytes of the text in UTF-8.
    static qint64 utf8Length(QStringView text);

    // {"length": ..., "hash": ...}, both plain (signed) integers.
    QJsonObject toJson() const;
    // Nothing when a key is missing or not an integer.
    static std::optional<ContentStamp> fromJson(const QJsonObject &object);

    bool operator==(const ContentStamp &) const = default;
};

inline size_t qHash(const ContentStamp &stamp, size_t seed = 0) noexcept
{
    return qHashMulti(seed, stamp.length, stamp.hash);
}

} // namespace wenk

template <>
struct std::hash<wenk::ContentStamp> {
    size_t operator()(const wenk::ContentStamp &stamp) const noexcept { return qHash(stamp); }
};

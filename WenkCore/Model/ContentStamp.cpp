/*
 * Computes a text's stamp, its byte count and FNV-1a hash, in one pass. UTF-16 input goes through
 * an encoder that hands each UTF-8 byte to a callback, which hashes or just counts it; ofUtf8()
 * applies the same hash step to finished bytes, so both ways agree.
 */
#include "Model/ContentStamp.h"

#include <QJsonValue>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

// Walks the UTF-8 encoding of a UTF-16 text as QString::toUtf8() makes it:
// a surrogate without its partner becomes "?".
template <typename Sink>
void forEachUtf8Byte(QStringView text, Sink &&sink)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text.at(i).unicode();
        if (u < 0x80) {
            sink(quint8(u));
        } else if (u < 0x800) {
            sink(quint8(0xc0 | (u >> 6)));
            sink(quint8(0x80 | (u & 0x3f)));
        } else if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            // Takes the low half too, so the loop skips it: D83D DE00 is U+1F600 and gives F0 9F
            // 98 80.
            const char32_t c = QChar::surrogateToUcs4(u, text.at(++i).unicode());
            sink(quint8(0xf0 | (c >> 18)));
            sink(quint8(0x80 | ((c >> 12) & 0x3f)));
            sink(quint8(0x80 | ((c >> 6) & 0x3f)));
            sink(quint8(0x80 | (c & 0x3f)));
        } else if (QChar::isSurrogate(u)) {
            // Must be tested before the last branch, which would write a lone surrogate as three
            // bytes.
            sink(quint8('?'));
        } else {
            sink(quint8(0xe0 | (u >> 12)));
            sink(quint8(0x80 | ((u >> 6) & 0x3f)));
            sink(quint8(0x80 | (u & 0x3f)));
        }
    }
}

} // namespace

ContentStamp::ContentStamp(QStringView text)
{
    quint64 h = offsetBasis;
    qint64 count = 0;
    forEachUtf8Byte(text, [&](quint8 byte) {
        // Unsigned, so the product wraps modulo 2^64 as FNV-1a requires.
        h = (h ^ byte) * prime;
        ++count;
    });
    length = count;
    hash = qint64(h);
}

ContentStamp ContentStamp::ofUtf8(QByteArrayView bytes)
{
    quint64 h = offsetBasis;
    // Without the cast, a signed char from 0x80 up would sign-extend and flip the hash's upper
    // bits.
    for (char c : bytes) h = (h ^ quint8(c)) * prime;
    return {bytes.size(), qint64(h)};
}

qint64 ContentStamp::utf8Length(QStringView text)
{
    qint64 count = 0;
    forEachUtf8Byte(text, [&](quint8) { ++count; });
    return count;
}

QJsonObject ContentStamp::toJson() const
{
    return {{u"length"_s, length}, {u"hash"_s, hash}};
}

std::optional<ContentStamp> ContentStamp::fromJson(const QJsonObject &object)
{
    const QVariant l = object.value(u"length"_s).toVariant();
    const QVariant h = object.value(u"hash"_s).toVariant();
    // The exact type is checked because toLongLong() would turn a missing key into 0 and round a
    // fraction such as 1.5.
    if (l.typeId() != QMetaType::LongLong || h.typeId() != QMetaType::LongLong) return std::nullopt;
    return ContentStamp(l.toLongLong(), h.toLongLong());
}

} // namespace wenk

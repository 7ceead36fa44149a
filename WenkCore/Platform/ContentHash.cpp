#include "Platform/ContentHash.h"

#include <QCryptographicHash>

namespace wenk {

QString sha256Hex(QStringView text)
{
    return sha256Hex(text.toUtf8());
}

QString sha256Hex(const QByteArray &bytes)
{
    return sha256HexBytes(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)).join(QString());
}

QStringList sha256HexBytes(const QByteArray &digest)
{
    static constexpr char16_t digits[] = u"0123456789abcdef";
    QStringList hex;
    hex.reserve(digest.size());
    for (const char byte : digest) {
        const auto value = quint8(byte);
        const QChar pair[2] = {QChar(digits[value >> 4]), QChar(digits[value & 0xf])};
        hex.append(QString(pair, 2));
    }
    return hex;
}

} // namespace wenk

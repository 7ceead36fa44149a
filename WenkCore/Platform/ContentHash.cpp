#include "Platform/ContentHash.h"

#include <QCryptographicHash>

#include <openssl/evp.h>

namespace wenk {

namespace {

// libcrypto's SHA-256 uses the processor's hashing instructions where there
// are some: several times as fast as QCryptographicHash's portable one, which
// sync pays for on every note it sends or applies. Fetched once.
const EVP_MD *sha256Digest()
{
    static const EVP_MD *const digest = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return digest;
}

} // namespace

QString sha256Hex(QStringView text)
{
    return sha256Hex(text.toUtf8());
}

QString sha256Hex(const QByteArray &bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const EVP_MD *md = sha256Digest();
    if (md && EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, md, nullptr) == 1)
        return QString::fromLatin1(QByteArray::fromRawData(reinterpret_cast<const char *>(digest), length).toHex());
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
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

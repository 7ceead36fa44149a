/*
 * Turns text or bytes into hexadecimal digests, text going through its UTF-8 bytes to the byte
 * version, which throws if the crypto library is missing or fails.
 */
#include "Platform/ContentHash.h"

#include "Platform/CryptoLibrary.h"
#include "Platform/Error.h"

using namespace Qt::StringLiterals;

namespace wenk {

QString sha256Hex(QStringView text)
{
    return sha256Hex(text.toUtf8());
}

QString sha256Hex(const QByteArray &bytes)
{
    // The crypto library's SHA-256 uses the processor's SHA instructions:
    // several times as fast on attachments and asset files.
    unsigned char digest[32];
    unsigned int length = 0;
    const CryptoLibrary *lib = cryptoLibrary();
    // The null test must come first, as the next operand calls through the table.
    if (!lib
        || lib->EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, lib->EVP_sha256(), nullptr) != 1
        || length != sizeof digest)
        throw Error(u"SHA-256 could not be computed."_s);
    return QString::fromLatin1(QByteArray::fromRawData(reinterpret_cast<const char *>(digest), sizeof digest).toHex());
}

QStringList sha256HexBytes(const QByteArray &digest)
{
    static constexpr char16_t digits[] = u"0123456789abcdef";
    QStringList hex;
    hex.reserve(digest.size());
    for (const char byte : digest) {
        // A plain char may be signed and give a negative index; as quint8, 0xA7 picks digits[10]
        // and digits[7], "a7".
        const auto value = quint8(byte);
        const QChar pair[2] = {QChar(digits[value >> 4]), QChar(digits[value & 0xf])};
        hex.append(QString(pair, 2));
    }
    return hex;
}

} // namespace wenk

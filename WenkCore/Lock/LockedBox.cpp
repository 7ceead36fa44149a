#include "Lock/LockedBox.h"

#include "Model/LockedText.h"
#include "Platform/Seal.h"

#include "Platform/CryptoLibrary.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

using namespace Qt::StringLiterals;

namespace wenk {

LockInvalidValueError::LockInvalidValueError()
    : LockError(u"The locked note’s text is damaged and can’t be read."_s)
{
}

LockWrongSizeError::LockWrongSizeError()
    : LockError(u"The locked note’s text is too short to hold a note."_s)
{
}

LockAuthenticationError::LockAuthenticationError()
    : LockError(u"The note was locked with another key, or its text was changed."_s)
{
}

LockNoPermissionError::LockNoPermissionError(const QString &detail)
    : LockError(detail.isEmpty() ? u"The key for locked notes couldn’t be saved in your keyring."_s
                                 : u"The key for locked notes couldn’t be saved in your keyring: "_s + detail)
{
}

LockKeyringError::LockKeyringError(const QString &detail)
    : LockError(u"The key for locked notes couldn’t be read from your keyring: "_s + detail)
{
}

namespace LockedBox {

namespace {

// The cipher and base64 are the crypto library's, opened by the first lock.
const CryptoLibrary &crypto()
{
    const CryptoLibrary *lib = cryptoLibrary();
    if (!lib)
        throw LockError(
            u"Locked notes can’t be locked or opened: the system’s crypto library (libcrypto) couldn’t be loaded."_s);
    return *lib;
}

// EVP counts in int: long inputs go in pieces.
constexpr qsizetype pieceSize = qsizetype(1) << 30;

// 1 for the characters of the standard alphabet.
constexpr auto base64Alphabet = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = 1;
    for (int c = 'a'; c <= 'z'; ++c) table[c] = 1;
    for (int c = '0'; c <= '9'; ++c) table[c] = 1;
    table['+'] = table['/'] = 1;
    return table;
}();

// The bytes of strict base64: the standard alphabet, padded to whole quads,
// nothing else. OpenSSL decodes (fast); the check before is ours, since
// OpenSSL's decoder forgives white space.
std::optional<QByteArray> decodeStrictBase64(QStringView text)
{
    const qsizetype n = text.size();
    if (n % 4 != 0) return std::nullopt;
    // Characters beyond Latin-1 become "?", which the check refuses.
    const QByteArray ascii = text.toLatin1();
    const auto *in = reinterpret_cast<const unsigned char *>(ascii.constData());
    const qsizetype body = n >= 2 && in[n - 1] == '=' ? (in[n - 2] == '=' ? n - 2 : n - 1) : n;
    // No early exit: the loop stays branch-free, and a bad text is rare.
    unsigned char valid = 1;
    for (qsizetype i = 0; i < body; ++i) valid &= base64Alphabet[in[i]];
    if (!valid) return std::nullopt;
    const CryptoLibrary &lib = crypto();
    QByteArray decoded(n / 4 * 3, Qt::Uninitialized);
    for (qsizetype at = 0; at < n; at += pieceSize) {
        // Whole quads per piece, so a piece never splits one.
        const int length = int(std::min(pieceSize, n - at));
        if (lib.EVP_DecodeBlock(reinterpret_cast<unsigned char *>(decoded.data()) + at / 4 * 3, in + at, length) < 0)
            return std::nullopt;
    }
    decoded.chop(n - body); // each "=" stands for one byte that is not there
    return decoded;
}

QByteArray encodeBase64(QByteArrayView bytes)
{
    const CryptoLibrary &lib = crypto();
    QByteArray encoded((bytes.size() + 2) / 3 * 4, Qt::Uninitialized);
    constexpr qsizetype piece = pieceSize / 4 * 3; // whole triples per piece
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        const int length = int(std::min(piece, bytes.size() - at));
        lib.EVP_EncodeBlock(reinterpret_cast<unsigned char *>(encoded.data()) + at / 3 * 4,
                        reinterpret_cast<const unsigned char *>(bytes.data()) + at, length);
    }
    return encoded;
}

} // namespace

QByteArray newKey()
{
    crypto(); // a missing library is said as such, not as a keyring's failure
    auto key = Seal::randomBytes(keySize);
    if (!key) throw LockNoPermissionError(u"no random key could be made"_s);
    return std::move(*key);
}

QByteArray sealBytes(QByteArrayView key, QByteArrayView plain, QByteArrayView nonce)
{
    crypto();
    auto box = Seal::seal(key, plain, {}, nonce);
    if (!box) throw LockInvalidValueError();
    return std::move(*box);
}

QByteArray openBytes(QByteArrayView key, QByteArrayView box)
{
    crypto(); // not told as another key's box
    if (box.size() < nonceSize + tagSize) throw LockWrongSizeError();
    auto plain = Seal::open(key, box);
    if (!plain) throw LockAuthenticationError();
    return std::move(*plain);
}

QString seal(QByteArrayView key, QStringView body, QStringView title, QByteArrayView nonce)
{
    QByteArray plain = body.toUtf8();
    QByteArray box;
    try {
        box = sealBytes(key, plain, nonce);
    } catch (...) {
        wipe(plain);
        throw;
    }
    wipe(plain);
    const QByteArray encoded = encodeBase64(box);
    QString titleLine = title.toString();
    titleLine.replace(u'\n', u' ');
    QString text;
    text.reserve(3 + titleLine.size() + 1 + LockedText::lockPrefix.size() + encoded.size() + 1);
    text += LockedText::lockSymbol;
    text += u' ';
    text += titleLine;
    text += u'\n';
    text += LockedText::lockPrefix;
    text += QLatin1StringView(encoded);
    text += u'\n';
    return text;
}

QString open(QByteArrayView key, QStringView text)
{
    qsizetype at = text.indexOf(LockedText::lockPrefix);
    qsizetype prefixLength = LockedText::lockPrefix.size();
    if (at < 0) {
        at = text.indexOf(LockedText::legacyLockPrefix);
        prefixLength = LockedText::legacyLockPrefix.size();
    }
    if (at < 0) throw LockInvalidValueError();
    const auto decoded = decodeStrictBase64(text.sliced(at + prefixLength).trimmed());
    if (!decoded) throw LockInvalidValueError();
    QByteArray plain = openBytes(key, *decoded);
    // Byte for byte: a leading byte-order mark is part of the body.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString body = utf8.decode(plain);
    const bool valid = !utf8.hasError();
    wipe(plain);
    if (!valid) {
        wipe(body);
        throw LockInvalidValueError();
    }
    return body;
}

void wipe(QString &text)
{
    // A shared buffer belongs to other copies too: only our own is overwritten.
    if (!text.isEmpty() && text.isDetached()) explicit_bzero(text.data(), size_t(text.size()) * sizeof(QChar));
    text.clear();
}

void wipe(QByteArray &bytes)
{
    Seal::wipe(bytes);
}

} // namespace LockedBox
} // namespace wenk

#pragma once

#include "Platform/Error.h"
#include "Platform/Seal.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Sealing a note's body into its locked text and opening it again: AES-256-GCM
// under the one note key, the box (nonce, ciphertext, tag) in base64 after the
// prefix, under a title line that starts with the lock symbol.
namespace wenk {

// Why a locked text could not be sealed or opened. Each says what went wrong
// in words a user may read.
class LockError : public Error {
public:
    using Error::Error;
};
// No prefix, text that is not strict base64, or a body that is not UTF-8.
class LockInvalidValueError : public LockError {
public:
    LockInvalidValueError();
};
// A box too short to hold a nonce and a tag.
class LockWrongSizeError : public LockError {
public:
    LockWrongSizeError();
};
// The tag did not verify: another key, or altered bytes.
class LockAuthenticationError : public LockError {
public:
    LockAuthenticationError();
};
// No key anywhere, and a new one could not be stored.
class LockNoPermissionError : public LockError {
public:
    explicit LockNoPermissionError(const QString &detail = {});
};
// The keyring could not be read (locked, refused, absent or failing), so no
// key may be made in its place.
class LockKeyringError : public LockError {
public:
    explicit LockKeyringError(const QString &detail);
};

namespace LockedBox {

inline constexpr int keySize = Seal::keySize;
inline constexpr int nonceSize = Seal::nonceSize;
inline constexpr int tagSize = Seal::tagSize;

// A new random key.
QByteArray newKey();

// The locked text of `body` under `title` (line feeds become spaces). A
// fresh random nonce unless `nonce` (12 bytes) is given.
QString seal(QByteArrayView key, QStringView body, QStringView title, QByteArrayView nonce = {});
// The plain body of a locked text, in either prefix's form. Throws
// LockInvalidValueError, LockWrongSizeError or LockAuthenticationError.
QString open(QByteArrayView key, QStringView text);

// The box itself: nonce, ciphertext and tag.
QByteArray sealBytes(QByteArrayView key, QByteArrayView plain, QByteArrayView nonce = {});
QByteArray openBytes(QByteArrayView key, QByteArrayView box);

// Overwrites a text or bytes no other copy shares, then empties it.
void wipe(QString &text);
void wipe(QByteArray &bytes);

} // namespace LockedBox
} // namespace wenk

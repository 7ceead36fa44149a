#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// AES-256-GCM sealing of bytes under one key: the box is nonce, ciphertext
// and tag. Associated data is bound to the box without being in it: a box
// opened with other associated data (another record's name, say) fails like
// a box under another key. The one implementation of the cipher here; the
// locked notes and the sync server's store both seal through it.
namespace wenk::Seal {

inline constexpr int keySize = 32;
inline constexpr int nonceSize = 12;
inline constexpr int tagSize = 16;

// The box of `plain`. A fresh random nonce unless `nonce` (12 bytes, for
// known-answer tests) is given. Nothing for a key or nonce of the wrong
// size, or when no random nonce could be drawn.
std::optional<QByteArray> seal(QByteArrayView key, QByteArrayView plain, QByteArrayView associated = {},
                               QByteArrayView nonce = {});

// The plain bytes of a box; nothing when the box is too short, the key has
// the wrong size, or the tag does not verify (other key, other associated
// data, altered bytes).
std::optional<QByteArray> open(QByteArrayView key, QByteArrayView box, QByteArrayView associated = {});

// `count` random bytes from the system's generator; nothing when it fails.
std::optional<QByteArray> randomBytes(int count);

// Overwrites bytes no other copy shares, then empties them.
void wipe(QByteArray &bytes);

} // namespace wenk::Seal

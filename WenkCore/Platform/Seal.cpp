/*
 * Turns plain bytes into an authenticated AES-256-GCM box and back, through OpenSSL functions
 * reached by the table that cryptoLibrary() returns. seal() writes nonce, ciphertext and tag into
 * one array; open() cuts a box at the same fixed offsets and hands out the bytes once the tag has
 * verified. Both run a chain of EVP calls whose order matters: cipher, nonce length, key and
 * nonce, associated data, then the body. A failing step ends the chain, and the caller gets
 * nothing.
 */
#include "Platform/Seal.h"

#include "Platform/CryptoLibrary.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace wenk::Seal {

namespace {

using Context = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

Context newContext(const CryptoLibrary &lib) { return {lib.EVP_CIPHER_CTX_new(), lib.EVP_CIPHER_CTX_free}; }

const auto *bytes(QByteArrayView view) { return reinterpret_cast<const unsigned char *>(view.data()); }
auto *bytes(QByteArray &array) { return reinterpret_cast<unsigned char *>(array.data()); }

// EVP counts in int: long inputs go in pieces.
constexpr qsizetype pieceSize = qsizetype(1) << 30;

// `out` must have room for as many bytes as `in`: GCM gives one byte out for each byte in, so a
// piece lands at its own offset and any other written count is a failure. Empty input makes no
// call and succeeds.
template <typename Update>
bool inPieces(QByteArrayView in, unsigned char *out, Update update)
{
    for (qsizetype at = 0; at < in.size(); at += pieceSize) {
        const int length = int(std::min(pieceSize, in.size() - at));
        int written = 0;
        if (update(out + at, &written, bytes(in) + at, length) != 1 || written != length) return false;
    }
    return true;
}

// Associated data goes in with no output buffer; long data in pieces too.
template <typename Update>
bool associate(QByteArrayView associated, Update update)
{
    for (qsizetype at = 0; at < associated.size(); at += pieceSize) {
        const int length = int(std::min(pieceSize, associated.size() - at));
        int written = 0;
        if (update(nullptr, &written, bytes(associated) + at, length) != 1) return false;
    }
    return true;
}

} // namespace

std::optional<QByteArray> randomBytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    // Asking for no bytes succeeds with an empty array, even without the library.
    if (count <= 0) return out;
    const CryptoLibrary *lib = cryptoLibrary();
    if (!lib || lib->RAND_bytes(bytes(out), count) != 1) return std::nullopt;
    return out;
}

std::optional<QByteArray> seal(QByteArrayView key, QByteArrayView plain, QByteArrayView associated,
                               QByteArrayView nonce)
{
    const CryptoLibrary *lib = cryptoLibrary();
    if (key.size() != keySize || !lib) return std::nullopt;
    // Five plain bytes make a box of 12 + 5 + 16 = 33 bytes, with the ciphertext at 12 and the tag
    // at 17.
    QByteArray box(nonceSize + plain.size() + tagSize, Qt::Uninitialized);
    unsigned char *out = bytes(box);
    if (nonce.isEmpty()) {
        if (lib->RAND_bytes(out, nonceSize) != 1) return std::nullopt;
    } else {
        if (nonce.size() != nonceSize) return std::nullopt;
        std::copy_n(bytes(nonce), nonceSize, out);
    }
    const Context context = newContext(*lib);
    EVP_CIPHER_CTX *c = context.get();
    const auto update = [c, lib](unsigned char *o, int *w, const unsigned char *i, int l) {
        return lib->EVP_EncryptUpdate(c, o, w, i, l);
    };
    int finalLength = 0;
    // The cipher is set first, without key or nonce, so that the nonce length is in place when the
    // nonce is read from the start of the box. The tag can be fetched only after the final call,
    // which adds no bytes in GCM.
    const bool sealed = c && lib->EVP_EncryptInit_ex(c, lib->EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
                        && lib->EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) == 1
                        && lib->EVP_EncryptInit_ex(c, nullptr, nullptr, bytes(key), out) == 1
                        && associate(associated, update) && inPieces(plain, out + nonceSize, update)
                        && lib->EVP_EncryptFinal_ex(c, out + nonceSize + plain.size(), &finalLength) == 1
                        && finalLength == 0
                        && lib->EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, tagSize, out + nonceSize + plain.size())
                               == 1;
    if (!sealed) return std::nullopt;
    return box;
}

std::optional<QByteArray> open(QByteArrayView key, QByteArrayView box, QByteArrayView associated)
{
    const CryptoLibrary *lib = cryptoLibrary();
    // A box of exactly 28 bytes passes: it holds an empty plain text.
    if (box.size() < nonceSize + tagSize || key.size() != keySize || !lib) return std::nullopt;
    const QByteArrayView cipher = box.sliced(nonceSize, box.size() - nonceSize - tagSize);
    QByteArray plain(cipher.size(), Qt::Uninitialized);
    // OpenSSL reads the expected tag through a non-const pointer.
    QByteArray tag = box.last(tagSize).toByteArray();
    const Context context = newContext(*lib);
    EVP_CIPHER_CTX *c = context.get();
    const auto update = [c, lib](unsigned char *o, int *w, const unsigned char *i, int l) {
        return lib->EVP_DecryptUpdate(c, o, w, i, l);
    };
    int finalLength = 0;
    const bool ready = c && lib->EVP_DecryptInit_ex(c, lib->EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
                       && lib->EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) == 1
                       && lib->EVP_DecryptInit_ex(c, nullptr, nullptr, bytes(key), bytes(box)) == 1
                       && associate(associated, update) && inPieces(cipher, bytes(plain), update)
                       && lib->EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()) == 1;
    // Decrypted bytes already stand in `plain` before the final call compares the tag, so they are
    // wiped when it fails.
    if (!ready || lib->EVP_DecryptFinal_ex(c, bytes(plain) + plain.size(), &finalLength) != 1) {
        wipe(plain);
        return std::nullopt;
    }
    return plain;
}

void wipe(QByteArray &bytes)
{
    // On shared bytes data() would detach and only the new copy would be overwritten, so those are
    // just let go. explicit_bzero is not optimized away, as a memset before a release may be.
    if (!bytes.isEmpty() && bytes.isDetached()) explicit_bzero(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

} // namespace wenk::Seal

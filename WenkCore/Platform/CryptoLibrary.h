#pragma once

#include "Platform/LazyLibrary.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace wenk {

// The crypto library's functions the program calls: digests, sealing, random
// bytes, base64 of locked notes and the update feed's signatures. It is
// opened by the first of them, not by the program's start: of the libraries
// a start maps, it has the most pages to relocate, and a start needs none of
// its functions.
#define WENK_CRYPTO(F)                                                                                                \
    F(EVP_Digest) F(EVP_sha256) F(RAND_bytes) F(EVP_aes_256_gcm) F(EVP_CIPHER_CTX_new) F(EVP_CIPHER_CTX_free)         \
    F(EVP_CIPHER_CTX_ctrl) F(EVP_EncryptInit_ex) F(EVP_EncryptUpdate) F(EVP_EncryptFinal_ex) F(EVP_DecryptInit_ex)   \
    F(EVP_DecryptUpdate) F(EVP_DecryptFinal_ex) F(EVP_EncodeBlock) F(EVP_DecodeBlock)                                \
    F(EVP_PKEY_new_raw_public_key) F(EVP_PKEY_free) F(EVP_MD_CTX_new) F(EVP_MD_CTX_free) F(EVP_DigestVerifyInit)     \
    F(EVP_DigestVerify)

struct CryptoLibrary {
    WENK_CRYPTO(WENK_LIBRARY_FUNCTION)
};

// The table, the library opened at the first call from any thread; nothing
// (and why, logged once) when the library or one of its functions is missing.
const CryptoLibrary *cryptoLibrary();

} // namespace wenk

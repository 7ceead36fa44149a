/*
 * Opens the crypto library through LazyLibrary and binds each function listed in WENK_CRYPTO into
 * one table.
 */
#include "Platform/CryptoLibrary.h"

namespace wenk {

using namespace Qt::StringLiterals;

const CryptoLibrary *cryptoLibrary()
{
    return LazyLibrary::shared<CryptoLibrary>(u"crypto"_s, 3,
                                              [](LazyLibrary &l, CryptoLibrary &a) { WENK_CRYPTO(WENK_BIND_FUNCTION) });
}

} // namespace wenk

#pragma once

#include "Platform/SecretStore.h"

#include <QtPlugin>

namespace wenk {

// The keyring module ("wenk-keyring"): the desktop's Secret Service through
// qtkeychain. Its store answers what the keyring answered: an item it did
// not give counts as not found there, which SecretStore::system() then
// checks against the Secret Service before it believes it.
class KeyringModule {
public:
    virtual ~KeyringModule() = default;
    virtual SecretStore &store() = 0;
};

} // namespace wenk

Q_DECLARE_INTERFACE(wenk::KeyringModule, "org.wenk.KeyringModule/1")

// A Secret Service of the test process's own, for the backends it starts:
// one D-Bus session with an unlocked GNOME Keyring, so the backends keep
// their keys without the user's keyring and no backend waits on an unlock
// prompt. Started with the first backend; it ends with the process.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "security/secret_store.h"

namespace devbackend::testing {

// The session bus address the backends are given. Throws when the service
// cannot be started (dbus-daemon or gnome-keyring-daemon missing).
const std::string& PrivateKeyringBus();

// The entries a backend with the data directory `data_dir` keeps in the
// private service, for the test to look at or change. The test process then
// speaks to the private bus for the rest of its life.
std::unique_ptr<SecretStore> KeyringOf(const std::filesystem::path& data_dir);

}  // namespace devbackend::testing

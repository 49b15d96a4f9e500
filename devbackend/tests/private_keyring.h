// A credential store of the test process's own for the backends it starts:
// a D-Bus session with an unlocked GNOME Keyring in a temporary home. Tests
// never reach the user's keyring, and no keyring of theirs can wait on a
// password prompt that nobody answers.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "security/secret_store.h"

namespace devbackend::testing {

// The bus address of the process's private keyring, started on first use
// and stopped when the process ends. Throws when it cannot be started.
const std::string& PrivateKeyringBus();

// A bus address where nothing listens: a backend given it finds no
// credential store, at once.
inline constexpr const char* kNoSecretServiceBus =
    "unix:path=/nonexistent/tavrin-no-secret-service";

// The entries a backend with the data directory `data_dir` keeps in the
// private keyring, for the test to look at or change. The test process then
// speaks to the private bus for the rest of its life.
std::unique_ptr<SecretStore> KeyringOf(const std::filesystem::path& data_dir);

}  // namespace devbackend::testing

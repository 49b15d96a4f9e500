// The discovery file `integration.json` in the data directory, from which
// assistant connectors on this machine learn the broker's port, the backend's
// port and the token the broker expects:
//
//   {
//     "version": 1,
//     "app_version": "1.0.8",
//     "backend_port": 41234,
//     "broker_port": 41235,
//     "token": "0f5c...-..."
//   }
//
// It holds a secret, so it is created readable by its owner only. The host
// never reads it back.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "state/app_state.h"
#include "webframe/app_handle.h"
#include "webframe/status.h"

namespace tavrin {

inline constexpr const char* kDiscoveryFileName = "integration.json";

// data_dir() / "integration.json".
std::filesystem::path discovery_file_path();

// A copy of the backend endpoint in ManagedOrigin; nothing before the
// backend's handshake or when the lock is poisoned.
std::optional<BackendEndpoint> backend_endpoint(const webframe::AppHandle& app);

// Writes the file whole from the current state: the token and port of a
// started broker and the backend's port. Fails, before touching the file, with
// "integration state unavailable", "no integration token",
// "integration broker not running", "The backend endpoint is not available
// yet." or "could not create the data directory: {e}"; then with
// "could not write the discovery file: {e}". The file is written in place
// (owner-only, never through a symbolic link); a failed write removes it.
// Changes no state. Blocking file work; any thread.
webframe::Status write_discovery_file(const webframe::AppHandle& app);

// Deletes the file; every failure, a missing file included, is ignored.
void remove_discovery_file();

}  // namespace tavrin

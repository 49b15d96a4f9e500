// The host's twelve pieces of application state, registered once at start-up
// in this file's order and looked up by type through the application handle:
//
//   auto& ready = app.state<tavrin::BackendReady>();
//   if (auto endpoint = app.state<tavrin::ManagedOrigin>().endpoint->lock()) { ... }
//
// Kinds: a *lock* is a webframe::PoisonLock (nothing when poisoned: treat the
// value as unavailable); a *flag* is a one-byte atomic without ordering; a
// *fixed* value never changes after registration.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "base/stoppable_threads.h"
#include "webframe/builder.h"
#include "webframe/poison_lock.h"
#include "webframe/status.h"

namespace webframe {
class Update;  // the updater plugin's update handle
}

namespace tavrin {

class BackendProcess;     // the running backend's process handle
class IntegrationServer;  // the integration broker's listening server

// The backend's address as learned from its handshake.
struct BackendEndpoint {
  std::string launch_id;
  uint16_t port = 0;  // never 0 when stored
  friend bool operator==(const BackendEndpoint&, const BackendEndpoint&) = default;
};

// A one-byte atomic flag; loads and stores publish nothing else.
class Flag {
 public:
  bool get() const { return value_.load(std::memory_order_relaxed); }
  void set(bool value) { value_.store(value, std::memory_order_relaxed); }

 private:
  std::atomic<bool> value_{false};
};

// 1. Lock over the backend endpoint, shared (same lock) with the navigation
// guard. Set once by the launcher after a valid handshake; never cleared.
struct ManagedOrigin {
  using EndpointLock = webframe::PoisonLock<std::optional<BackendEndpoint>>;
  std::shared_ptr<EndpointLock> endpoint = std::make_shared<EndpointLock>();
};

// 2. Lock over the save dialog's last folder and the paths it approved that
// no write has used yet.
struct ExportSave {
  std::optional<std::filesystem::path> last_folder;
  std::set<std::filesystem::path> approved_paths;
};
struct ExportSaveState : webframe::PoisonLock<ExportSave> {};

// 3. Flag: the backend answered its readiness probe.
struct BackendReady : Flag {};
// 4. Flag: the boot page signalled that it runs.
struct FrontendBooted : Flag {};
// 5. Flag: the main window is being destroyed and rebuilt.
struct HealInFlight : Flag {};

// 6. Lock over the running backend's process handle (null: none), and the
// threads that watch that backend (its exit watcher and readiness probe),
// which `kill_backend` stops and waits for: none of them outlives the
// supervision it serves.
struct SidecarChild : webframe::PoisonLock<std::shared_ptr<BackendProcess>> {
  StoppableThreads threads;
};

// 7. Fixed: the backend API token.
struct BackendToken {
  const std::string value;
};
// 8. Fixed: the launch identity of this process start.
struct BackendLaunchIdentity {
  const std::string value;
};

// 9. Lock over the failure code of a failed engine self-check
// ("engine_import" or "engine_import_timeout").
struct BackendFailure : webframe::PoisonLock<std::optional<std::string>> {};

// 10. The integration broker's state: token, server, running flag and port
// under one lock; the enabled flag outside it.
struct IntegrationHostFields {
  std::optional<std::string> token;
  std::shared_ptr<IntegrationServer> server;
  bool running = false;
  uint16_t port = 0;
};
struct IntegrationHost {
  webframe::PoisonLock<IntegrationHostFields> fields;
  Flag enabled;
};

// 11. Lock over the document id of the last open-document request.
struct PendingIntegrationIntent : webframe::PoisonLock<std::optional<std::string>> {};

// 12. Lock over the update found by the last native update check (null: none).
struct PendingUpdate : webframe::PoisonLock<std::shared_ptr<webframe::Update>> {};

// The initial integration state for a setting that is on with `token`, or
// off (no token).
std::shared_ptr<IntegrationHost> initial_integration_host(std::optional<std::string> token);

// A copy of the current integration token; none when unset or the lock is
// poisoned.
std::optional<std::string> current_integration_token(IntegrationHost& host);

// The values start-up decides; everything else starts empty.
struct InitialState {
  ManagedOrigin origin;
  std::string backend_token;
  std::string launch_id;
  std::shared_ptr<IntegrationHost> integration;
};

// Registers the twelve pieces in their order.
void register_app_state(webframe::Builder& builder, InitialState initial);

}  // namespace tavrin

// The one place that starts the backend process.
//
// Runs once per host process on a thread of its own (the set-up hook starts
// it): finds `tavrin-backend`, stops a stale backend recorded in
// `backend.pid`, runs the engine self-check, starts `serve --host 127.0.0.1
// --port 0`, records the process, waits for its listener handshake, stores
// the endpoint in `ManagedOrigin` and starts the readiness probe and the exit
// watcher. It reports through application state, the events `backend-failed`
// (payload null) and, later, `backend-ready` / `backend-died`, the host log,
// and the callbacks of whoever started it (LaunchEvents). It never restarts
// the backend.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "supervision/backend_exit_watch.h"
#include "supervision/backend_readiness.h"
#include "supervision/launch_config.h"
#include "webframe/app_handle.h"

namespace tavrin {

// What the launcher tells the code that started it, on the launcher's thread.
struct LaunchEvents {
  // The backend's endpoint is stored in ManagedOrigin, and the exit watcher
  // and the readiness probe run. Not called when the launch failed before.
  std::function<void()> endpoint_stored;
};

// Runs the launch to its end on the calling thread (blocking for the self-check
// and the handshake; the probe and the watcher go on on threads of their own).
void launch_sidecar(const webframe::AppHandle& app, LaunchConfig config, LaunchEvents events = {});

// The launcher's waits and where it looks for the backend. The defaults are
// the product's; tests shorten them.
struct LauncherSettings {
  // After killing a stale backend.
  std::chrono::milliseconds stale_pause{200};
  // The self-check's budget, and the budget of its single retry after a
  // timeout (a first start after an update can be slow).
  std::chrono::milliseconds self_check_budget{std::chrono::seconds(60)};
  std::chrono::milliseconds self_check_retry_budget{std::chrono::seconds(120)};
  // The longest wait for the listener handshake.
  std::chrono::milliseconds handshake_wait{std::chrono::seconds(180)};
  ReadinessSettings readiness;
  std::chrono::milliseconds exit_watch_period = kExitWatchPeriod;
  // None: the folder of the host's executable.
  std::optional<std::filesystem::path> resource_dir;
};

// `launch_sidecar` with other settings; for tests only.
void TEST_launch_sidecar(const webframe::AppHandle& app, LaunchConfig config, const LauncherSettings& settings,
                         LaunchEvents events = {});

}  // namespace tavrin

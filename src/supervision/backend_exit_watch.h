// The end of the backend: noticing an exit the host did not ask for, and
// stopping it when the host wants it gone.
//
// Both act under the `SidecarChild` lock and whoever takes the handle owns
// the end, so a backend the host stopped is never reported as crashed.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "webframe/app_handle.h"
#include "webframe/status.h"

namespace tavrin {

// How often the watcher looks at the backend.
inline constexpr std::chrono::milliseconds kExitWatchPeriod{2000};

// `backend.pid` in the data directory: the id of the last backend started.
std::filesystem::path backend_pid_path();

// Starts `watch_backend_exit` on a new thread of `SidecarChild`'s threads and
// returns at once; starts nothing once `kill_backend` ran, or when the app
// has no `SidecarChild`. Fails only when the thread cannot be started.
webframe::Status spawn_exit_watcher(const webframe::AppHandle& app, std::string app_version,
                                    std::chrono::steady_clock::time_point started,
                                    std::chrono::milliseconds period = kExitWatchPeriod);

// Every `period`, until the backend is gone: when it has ended by itself,
// reaps it (its output logged to the end), logs it, writes a crash report
// (`uptime_secs` counted from `started`), clears `SidecarChild` and
// `BackendReady` and emits `backend-died`. Ends silently when the host took
// the handle, `kill_backend` stops `SidecarChild`'s threads, or the state is
// unusable.
void watch_backend_exit(const webframe::AppHandle& app, const std::string& app_version,
                        std::chrono::steady_clock::time_point started, std::chrono::milliseconds period);

// How long a backend asked to end (SIGTERM) has to close its store before
// it is killed.
inline constexpr std::chrono::milliseconds kBackendStopGrace{5000};

// Stops the recorded backend and everything it started, waits for it and for
// the readers of its output (so what it wrote up to its end is logged), stops
// and waits for the exit watcher and the readiness probe, and deletes
// `backend.pid` (always, also when nothing was recorded). The backend's
// process group is asked to end first and killed once the backend has ended
// or the grace has passed, so the backend can finish its open transaction and
// close its store. Afterwards no backend will be started in this process, and
// no thread of its supervision runs. Blocking; reports nothing beyond two
// standard-error lines; callable from any thread, repeatedly (none of the
// threads it waits for waits for the main thread).
void kill_backend(const webframe::AppHandle& app);

}  // namespace tavrin

#include "supervision/backend_exit_watch.h"

#include "base/unix_time.h"
#include "crash/crash_queue.h"
#include "crash/crash_report.h"
#include "state/app_state.h"
#include "storage/data_dir.h"
#include "storage/host_log.h"
#include "supervision/backend_process.h"

namespace tavrin {

std::filesystem::path backend_pid_path() { return data_dir() / "backend.pid"; }

webframe::Status spawn_exit_watcher(const webframe::AppHandle& app, std::string app_version,
                                    std::chrono::steady_clock::time_point started, std::chrono::milliseconds period) {
  auto* sidecar = app.try_state<SidecarChild>();
  if (!sidecar) return {};  // nothing to watch
  return sidecar->threads.spawn([app, app_version = std::move(app_version), started, period] {
    watch_backend_exit(app, app_version, started, period);
  });
}

void watch_backend_exit(const webframe::AppHandle& app, const std::string& app_version,
                        std::chrono::steady_clock::time_point started, std::chrono::milliseconds period) {
  auto* sidecar = app.try_state<SidecarChild>();
  if (!sidecar) return;
  for (;;) {
    if (sidecar->threads.wait_for_stop(period)) return;
    auto slot = sidecar->lock();
    if (!slot) return;
    std::shared_ptr<BackendProcess>& handle = **slot;
    if (!handle || handle->is_retired()) return;
    auto state = handle->child()->try_wait();
    if (state.is_error()) return;
    if (!state.value()) continue;

    // The lock stays held through the report and the event, so `kill_backend`
    // cannot take the handle of a backend that is being reported as died.
    const ExitStatus status = *state.value();
    auto uptime = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    // Reaped first, so the log that the line below points to holds the
    // backend's last words.
    (void)handle->reap();
    host_log("Backend exited unexpectedly (" + status.text() + ") — see sidecar-stderr.log");
    write_crash_report(backend_exit_report(app_version, status.code, status.signal,
                                           static_cast<uint64_t>(uptime.count()), unix_now_secs()));
    handle.reset();
    if (auto* ready = app.try_state<BackendReady>()) ready->set(false);
    // Emitting never waits for the main thread, which may itself be waiting
    // for this lock in `kill_backend`.
    app.emit("backend-died", nullptr);
    return;
  }
}

void kill_backend(const webframe::AppHandle& app) {
  if (auto* sidecar = app.try_state<SidecarChild>()) {
    if (auto slot = sidecar->lock()) {
      std::shared_ptr<BackendProcess> handle = std::exchange(**slot, BackendProcess::retired());
      if (handle && !handle->is_retired()) {
        stderr_line("Killing backend process...");
        (void)handle->stop(kBackendStopGrace);
        stderr_line("Backend process killed and reaped");
      }
    }
    // With the lock let go of: the exit watcher may be waiting for it.
    sidecar->threads.stop_and_join();
  }
  std::error_code ignored;
  std::filesystem::remove(backend_pid_path(), ignored);
}

}  // namespace tavrin

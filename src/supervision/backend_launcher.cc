#include "supervision/backend_launcher.h"

#include <variant>

#include "base/environment.h"
#include "base/owner_only_file.h"
#include "base/resource_dir.h"
#include "base/utf8.h"
#include "state/app_state.h"
#include "storage/host_log.h"
#include "supervision/backend_executable.h"
#include "supervision/backend_output.h"
#include "supervision/backend_process.h"
#include "supervision/packaged_self_check.h"
#include "supervision/pipe_readers.h"
#include "supervision/stale_backend.h"

namespace tavrin {
namespace {

using webframe::AppHandle;
using webframe::Error;
using webframe::Status;

void emit_backend_failed(const AppHandle& app) { app.emit("backend-failed", nullptr); }

// Runs the self-check, once more with a longer budget after a timeout.
// Records the failure code and tells the page when it finally fails.
bool passes_self_check(const AppHandle& app, const std::filesystem::path& executable,
                       const LauncherSettings& settings) {
  SelfCheckResult check = run_packaged_self_check(executable, settings.self_check_budget);
  if (!check.passed() && check.failure() == SelfCheckFailure::Timeout) {
    host_log(
        "Packaged engine self-check timed out — retrying once with a doubled budget (first boot after an update can "
        "be slow)");
    check = run_packaged_self_check(executable, settings.self_check_retry_budget);
  }
  if (check.passed()) {
    host_log("Packaged engine import self-check passed: " + check.answer());
    return true;
  }
  host_log("ERROR: Packaged engine import self-check failed (" + std::string(self_check_failure_text(check.failure())) +
           ")");
  if (auto failure = app.state<BackendFailure>().lock())
    **failure = check.failure() == SelfCheckFailure::Timeout ? "engine_import_timeout" : "engine_import";
  emit_backend_failed(app);
  return false;
}

// Lines that explain a missing executable: where it was expected and what is
// there instead.
void log_missing_executable(const std::filesystem::path& executable) {
  host_log("ERROR: backend binary not found at " + path_text(executable));
  std::filesystem::path folder = executable.parent_path();
  std::string error;
  if (auto names = list_dir_names(folder, error))
    host_log("Contents of " + path_text(folder) + ": " + format_name_list(*names));
  else
    host_log("Cannot read " + path_text(folder) + ": " + error);
}

Status write_pid_file(const std::filesystem::path& path, uint32_t pid) {
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  return write_owner_only_file(path, std::to_string(pid));
}

ChildSpec backend_spec(const std::filesystem::path& executable, const LaunchConfig& config) {
  ChildSpec spec;
  spec.program = executable;
  spec.args = {"serve", "--host", "127.0.0.1", "--port", "0"};
  spec.env = {
      {"HF_HUB_OFFLINE", "1"},
      {"TRANSFORMERS_OFFLINE", "1"},
      {"PYTHONUTF8", "1"},
      {"TAVRIN_API_TOKEN", config.api_token},
      {"TAVRIN_NATIVE_LAUNCH_ID", config.launch_id},
  };
  if (config.integration_token) spec.env.emplace_back("TAVRIN_INTEGRATION_TOKEN", *config.integration_token);
  spec.env.emplace_back("HF_HUB_DISABLE_SYMLINKS_WARNING", "1");
  spec.stdout_stream = ChildSpec::Stream::Pipe;
  spec.stderr_stream = ChildSpec::Stream::Pipe;
  // It holds loaded models and decrypted documents: it must not outlive a
  // host that ends without its exit handling.
  spec.end_with_host = true;
  return spec;
}

struct StartedBackend {
  HandshakeReceiver handshake;
  std::chrono::steady_clock::time_point started;
};

// Starts the server, its output readers and the pid file, and records it in
// `SidecarChild`. All of it happens under the `SidecarChild` lock, so a
// `kill_backend` that runs meanwhile (the host exiting) waits and then stops
// this backend instead of missing it; and once `kill_backend` has run, no
// backend is started at all.
std::optional<StartedBackend> start_backend(const AppHandle& app, const std::filesystem::path& executable,
                                            const LaunchConfig& config) {
  auto slot = app.state<SidecarChild>().lock();
  if (!slot) {
    host_log("Backend process state is unavailable");
    emit_backend_failed(app);
    return std::nullopt;
  }
  if (**slot && (**slot)->is_retired()) {
    host_log("Backend start skipped: the host is shutting down");
    return std::nullopt;
  }

  auto spawned = spawn_child(backend_spec(executable, config));
  if (spawned.is_error()) {
    host_log("Failed to spawn backend " + path_text(executable) + ": " + spawned.error().message());
    emit_backend_failed(app);
    return std::nullopt;
  }
  std::unique_ptr<ChildProcess> child = spawned.release_value();

  HandshakeChannel channel = make_handshake_channel();
  auto sender = std::shared_ptr<HandshakeSender>(std::move(channel.sender));
  auto readers = std::make_unique<PipeReaders>();
  auto reading = [&]() -> Status {
    TRY(readers->start(
        [sender](InputPipe& pipe) mutable {
          // The reader holds the only sender; moving it in lets the reader
          // close the channel when it is done.
          pump_backend_stdout(std::make_unique<HandshakeSender>(std::move(*sender)), pipe);
        },
        child->take_stdout()));
    TRY(readers->start([](InputPipe& pipe) { pump_backend_stderr(pipe); }, child->take_stderr()));
    return {};
  }();
  if (reading.is_error()) {
    host_log("Failed to start the backend output readers: " + reading.error().message());
    // The reader already started ends with `readers`, after the child.
    (void)child->kill();
    (void)child->wait();
    emit_backend_failed(app);
    return std::nullopt;
  }
  sender.reset();

  const uint32_t pid = child->pid();
  const std::filesystem::path pid_path = backend_pid_path();
  auto written = write_pid_file(pid_path, pid);
  if (written.ok())
    stderr_line("Wrote PID " + std::to_string(pid) + " to " + path_text(pid_path));
  else
    stderr_line("Failed to write PID " + std::to_string(pid) + " to " + path_text(pid_path) + ": " +
                written.error().message());

  const auto started = std::chrono::steady_clock::now();
  host_log("Backend spawned (pid " + std::to_string(pid) + "), waiting for owned listener");
  **slot = BackendProcess::running(std::move(child), std::move(readers));
  return StartedBackend{std::move(channel.receiver), started};
}

// Stops the backend after a failed start and tells the page.
void abandon_backend(const AppHandle& app, const std::string& reason) {
  host_log(reason);
  kill_backend(app);
  emit_backend_failed(app);
}

void launch_with(const AppHandle& app, const LaunchConfig& config, const LauncherSettings& settings,
                 const LaunchEvents& events) {
  auto host_executable = current_executable();
  const std::filesystem::path executable = choose_backend_executable(backend_candidates(
      settings.resource_dir ? settings.resource_dir : host_resource_dir(), unicode_env("APPDIR"),
      host_executable.ok() ? std::optional(host_executable.value()) : std::nullopt));

  clear_stale_backend(backend_pid_path(), settings.stale_pause);

  if (!passes_self_check(app, executable, settings)) return;

  host_log("Spawning backend: " + path_text(executable));
  if (!metadata_readable(executable)) log_missing_executable(executable);

  auto backend = start_backend(app, executable, config);
  if (!backend) return;

  auto handshake = backend->handshake.receive_within(settings.handshake_wait);
  if (auto* failure = std::get_if<HandshakeReceiver::Failure>(&handshake)) {
    abandon_backend(app, "Backend did not report its listener: " + handshake_failure_text(*failure));
    return;
  }
  const SidecarBoundMessage& message = std::get<SidecarBoundMessage>(handshake);
  if (message.port == 0 || message.launch_id != config.launch_id) {
    abandon_backend(app, "Backend listener message failed launch-identity validation");
    return;
  }
  {
    auto endpoint = app.state<ManagedOrigin>().endpoint->lock();
    if (!endpoint) {
      abandon_backend(app, "Managed-origin state is unavailable");
      return;
    }
    **endpoint = BackendEndpoint{message.launch_id, message.port};
  }

  // The watcher starts first: should the readiness thread then fail to start,
  // the backend is stopped before anything could have been navigated to it.
  auto watching = spawn_exit_watcher(app, config.app_version, backend->started, settings.exit_watch_period);
  if (watching.is_error()) {
    abandon_backend(app, "Failed to start the backend exit watcher: " + watching.error().message());
    return;
  }
  auto probing = spawn_readiness_thread(app, config.api_token, config.launch_id, message.port, settings.readiness);
  if (probing.is_error()) {
    abandon_backend(app, "Failed to start the readiness probe: " + probing.error().message());
    return;
  }
  if (events.endpoint_stored) events.endpoint_stored();
}

}  // namespace

void launch_sidecar(const AppHandle& app, LaunchConfig config, LaunchEvents events) {
  launch_with(app, config, LauncherSettings{}, events);
}

void TEST_launch_sidecar(const AppHandle& app, LaunchConfig config, const LauncherSettings& settings,
                         LaunchEvents events) {
  launch_with(app, config, settings, events);
}

}  // namespace tavrin

// The whole host under test: a copy of a host program in a sandbox folder of
// its own, a backend beside it where the launcher looks first, private data,
// XDG and runtime folders, a credential store of the backend's own (a
// private keyring that keeps its database key across the backend's starts in
// the sandbox; the host keeps the test's session bus), and the started
// process with its standard error collected. For tests that start the real
// program on a display (Xvfb).
//
//   HostSandbox sandbox("restart", {.host = TAVRIN_HOST_PATH, .backend = STAND_IN_BACKEND_PATH});
//   auto host = sandbox.start();
//   ASSERT_TRUE(host->wait_for("[tavrin] Backend ready on port ", 60s)) << host->errors();
//
// Hosts of tests that run at the same time never meet: each sandbox has its
// own single-instance rendezvous, webview profile and data directory. Two
// starts in one sandbox meet, as a user's second start would.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "supervision/child_process.h"
#include "testing/private_secret_service.h"

namespace tavrin::testing {

class HostProcess;

struct HostSandboxOptions {
  // The host program, copied into the sandbox: the launcher looks for the
  // backend beside the program's own file.
  std::filesystem::path host{};
  // The backend program that the script app/backend/tavrin-backend runs.
  std::filesystem::path backend{};
  // Pages the stand-in backend serves instead of the frontend
  // (`--frontend-dist` of `serve`); none: its own.
  std::optional<std::filesystem::path> backend_pages{};
  // Shell lines the backend script runs before `serve` starts, with
  // $TAVRIN_DATA_DIR set (to hold the backend back until something happened).
  std::string before_serve{};
};

class HostSandbox {
 public:
  // Lays out <tmp>/tavrin-host-<name>-<pid>/: app/ (the host and
  // backend/tavrin-backend), data/, run/ and xdg/; starts the backend's
  // keyring (fails the calling test when it cannot).
  HostSandbox(const std::string& name, HostSandboxOptions options);
  // Stops a backend that a killed host left behind, then removes the folder.
  ~HostSandbox();
  HostSandbox(const HostSandbox&) = delete;
  HostSandbox& operator=(const HostSandbox&) = delete;

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& data_dir() const { return data_; }
  std::filesystem::path backend_pid_file() const { return data_ / "backend.pid"; }
  std::filesystem::path host_log() const { return data_ / "logs/host.log"; }
  // What the backend wrote to standard error: the request log of the
  // stand-in and the fake backend ("GET /path STATUS" lines).
  std::filesystem::path backend_requests() const { return data_ / "logs/sidecar-stderr.log"; }

  // Starts one host process in this sandbox with `env` set over its
  // environment. Fails the calling test when it cannot start.
  std::unique_ptr<HostProcess> start(std::vector<std::pair<std::string, std::string>> env = {}) const;

 private:
  std::filesystem::path root_, app_, data_, run_;
  std::unique_ptr<PrivateSecretService> backend_keyring_;
};

// A started host. Its standard output goes nowhere; its standard error is
// collected.
class HostProcess {
 public:
  HostProcess(std::unique_ptr<ChildProcess> child, std::unique_ptr<InputPipe> errors,
              std::filesystem::path backend_pid_file);
  // Kills the host, if it still runs, and the backend it recorded.
  ~HostProcess();

  pid_t pid() const;
  // Waits until standard error holds `text` (after `from`, a position in it);
  // answers the position after it, or none on timeout or when the host ended
  // without writing it.
  std::optional<size_t> wait_for(std::string_view text, std::chrono::milliseconds timeout, size_t from = 0);
  // The exit code once the process has ended (128 + the signal for a killed
  // one), or none on timeout.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  bool ended();
  // Everything written to standard error so far.
  std::string errors() const;

 private:
  struct Collector;
  std::unique_ptr<ChildProcess> child_;
  std::shared_ptr<Collector> collector_;
  std::filesystem::path backend_pid_file_;
};

// Waits until some line of `file` satisfies `matches`; false once `limit`
// passed or `ended` says there is no point waiting longer.
bool wait_for_line(const std::filesystem::path& file, const std::function<bool(std::string_view)>& matches,
                   const std::function<bool()>& ended, std::chrono::milliseconds limit);

// A matcher for wait_for_line: the line contains `text`.
std::function<bool(std::string_view)> line_containing(std::string text);

// The process id recorded in `file`, or none.
std::optional<pid_t> read_pid_file(const std::filesystem::path& file);
// True while the process (or process group, for a negative id) exists.
bool process_exists(pid_t pid);
// Waits until `pid` no longer exists.
bool wait_gone(pid_t pid, std::chrono::milliseconds timeout);

}  // namespace tavrin::testing

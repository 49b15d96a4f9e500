/*
 * Lays out a throwaway sandbox per test, starts the host there and watches it. The constructor
 * copies the host and writes a backend shell script. start() spawns the host with its folders
 * pointed into the sandbox and returns a HostProcess. That object's reader thread appends the
 * host's standard error to a shared Collector and notifies a condition variable, which wait_for
 * and errors() read under the same mutex.
 */
#include "testing/whole_host.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "testing/text_and_waits.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The backend as the launcher finds it: a script that runs the chosen
// program on the keyring's bus, with the sandbox's pages when it serves.
std::string backend_script(const HostSandboxOptions& options, const std::string& keyring_bus) {
  // Example: backend /b and pages /p give exec '/b' "$@" --frontend-dist '/p'. Only a first
  // argument of serve reaches this line, after before_serve; any other command execs the backend
  // with its arguments unchanged.
  std::string serve = "exec " + quoted(options.backend) + " \"$@\"";
  if (options.backend_pages) serve += " --frontend-dist " + quoted(*options.backend_pages);
  return "#!/bin/sh\n"
         "export DBUS_SESSION_BUS_ADDRESS='" + keyring_bus + "'\n"
         "if [ \"$1\" = serve ]; then\n" +
         options.before_serve + "\n" + serve + "\nfi\nexec " + quoted(options.backend) + " \"$@\"\n";
}

}  // namespace

HostSandbox::HostSandbox(const std::string& name, HostSandboxOptions options) {
  root_ = fs::temp_directory_path() / ("tavrin-host-" + name + "-" + std::to_string(::getpid()));
  // The pid keeps the folder apart per test process. remove_all clears whatever is already there,
  // so copy_file below, which by default fails on an existing target, finds none.
  fs::remove_all(root_);
  app_ = root_ / "app";
  data_ = root_ / "data";
  run_ = root_ / "run";
  fs::create_directories(app_ / "backend");
  fs::create_directories(run_);
  // Owner-only access, as the XDG Base Directory rules ask of XDG_RUNTIME_DIR.
  fs::permissions(run_, fs::perms::owner_all);
  // A copy, not a link: the launcher looks beside the program's own file.
  fs::copy_file(options.host, app_ / "tavrin");
  backend_keyring_ = std::make_unique<PrivateSecretService>("sandbox_" + name, PrivateSecretService::Scope::kHandedOn);
  // A non-fatal failure: the sandbox is still laid out and the script still written.
  if (!backend_keyring_->unavailable().empty()) ADD_FAILURE() << "the backend's keyring: " << backend_keyring_->unavailable();
  const fs::path backend = app_ / "backend/tavrin-backend";
  std::ofstream(backend) << backend_script(options, backend_keyring_->address());
  fs::permissions(backend, fs::perms::owner_all);
}

HostSandbox::~HostSandbox() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::unique_ptr<HostProcess> HostSandbox::start(std::vector<std::pair<std::string, std::string>> env) const {
  ChildSpec spec;
  spec.program = app_ / "tavrin";
  // Folders of its own, also for the webview's profile and cache and the
  // single-instance rendezvous.
  spec.env = {{"TAVRIN_DATA_DIR", data_.string()},
              {"XDG_RUNTIME_DIR", run_.string()},
              {"XDG_DATA_HOME", (root_ / "xdg/data").string()},
              {"XDG_CACHE_HOME", (root_ / "xdg/cache").string()},
              {"XDG_CONFIG_HOME", (root_ / "xdg/config").string()},
              {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"},
              {"TAVRIN_CRASH_REPORTING_SURFACE", "0"}};
  spec.env.insert(spec.env.end(), env.begin(), env.end());
  // Not the test's own output: the host must not hold it open.
  spec.stdout_stream = ChildSpec::Stream::Null;
  auto child = spawn_child(spec);
  if (child.is_error()) {
    ADD_FAILURE() << "cannot start " << spec.program << ": " << child.error().message();
    return nullptr;
  }
  auto errors = child.value()->take_stderr();
  return std::make_unique<HostProcess>(child.release_value(), std::move(errors), backend_pid_file());
}

struct HostProcess::Collector {
  std::mutex mutex;
  std::condition_variable changed;
  std::string text;     // guarded by mutex
  bool closed = false;  // guarded by mutex
  std::thread reader;
};

HostProcess::HostProcess(std::unique_ptr<ChildProcess> child, std::unique_ptr<InputPipe> errors,
                         fs::path backend_pid_file)
    : child_(std::move(child)), collector_(std::make_shared<Collector>()), backend_pid_file_(std::move(backend_pid_file)) {
  // The thread owns the pipe and reaches the collector by raw pointer, which stays valid because
  // the destructor joins the thread. A read of 0 bytes or an error marks the stream closed and
  // wakes waiters, so wait_for stops waiting for text that can no longer come.
  collector_->reader = std::thread([collector = collector_.get(), pipe = std::shared_ptr<InputPipe>(std::move(errors))] {
    char buffer[4096];
    for (;;) {
      auto n = pipe->read(buffer, sizeof buffer);
      std::lock_guard lock(collector->mutex);
      if (n.is_error() || n.value() == 0) {
        collector->closed = true;
        collector->changed.notify_all();
        return;
      }
      collector->text.append(buffer, n.value());
      collector->changed.notify_all();
    }
  });
}

HostProcess::~HostProcess() {
  if (!ended()) {
    (void)child_->kill();
    (void)child_->wait();
  }
  // A killed host cannot stop its backend, which leads a process group of
  // its own.
  if (auto backend = read_pid_file(backend_pid_file_)) ::kill(-*backend, SIGKILL);
  collector_->reader.join();
}

pid_t HostProcess::pid() const { return static_cast<pid_t>(child_->pid()); }

std::optional<size_t> HostProcess::wait_for(std::string_view text, std::chrono::milliseconds timeout, size_t from) {
  std::unique_lock lock(collector_->mutex);
  size_t at = std::string::npos;
  // The predicate runs under the lock, once at the start and on each wake-up, searching from
  // `from`. Example: text "ab" found at 7 answers 9, which can be passed as `from` to the next
  // wait.
  collector_->changed.wait_for(lock, timeout, [&] {
    at = collector_->text.find(text, from);
    return at != std::string::npos || collector_->closed;
  });
  if (at == std::string::npos) return std::nullopt;
  return at + text.size();
}

std::optional<int> HostProcess::wait_exit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto status = child_->try_wait();
    if (status.is_error()) return std::nullopt;
    // try_wait says whether the child ended; wait() then collects its code.
    if (status.value()) return child_->wait().value().code;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A zero timeout sets the deadline to now, so wait_exit checks once and returns at once.
bool HostProcess::ended() { return wait_exit(std::chrono::milliseconds(0)).has_value(); }

std::string HostProcess::errors() const {
  std::lock_guard lock(collector_->mutex);
  return collector_->text;
}

bool wait_for_line(const fs::path& file, const std::function<bool(std::string_view)>& matches,
                   const std::function<bool()>& ended, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The whole file is reread on each pass, so lines appended since the last pass are seen.
    // Matching runs before the ended check, so a line written just before the end still counts.
    std::istringstream lines(read_text(file));
    for (std::string line; std::getline(lines, line);)
      if (matches(line)) return true;
    if (ended() || std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::function<bool(std::string_view)> line_containing(std::string text) {
  return [text = std::move(text)](std::string_view line) { return line.find(text) != std::string_view::npos; };
}

std::optional<pid_t> read_pid_file(const fs::path& file) {
  std::ifstream in(file);
  long pid = 0;
  // Zero and negative ids are refused: the HostProcess destructor negates the id to signal a
  // process group, and 0 would mean the test's own group.
  if (!(in >> pid) || pid <= 0) return std::nullopt;
  return static_cast<pid_t>(pid);
}

// Signal 0 only checks existence; EPERM means the process exists but belongs to another user.
bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

bool wait_gone(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (process_exists(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace tavrin::testing

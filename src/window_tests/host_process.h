// The host under test: a copy of the test host program (or of the host
// program itself) in a folder of its own, with the stand-in backend beside it where the launcher looks, its own
// data and runtime folders, and its standard error collected.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace tavrin::window_tests {

class HostProcess;

// The pages the host shows, at the asset origin and at the backend's.
enum class Pages {
  Booting,  // signal boot, as the frontend does
  Silent,   // never signal boot; try to leave the host's origins
  // Signal boot; at the backend's origin switch the assistant integration on
  // and report open-document events. Its host reads the stored setting.
  Integration,
  // The real host program with the built frontend; at the backend's origin a
  // driver script (pages/settings_driver) steers the settings tab.
  SettingsDriver,
  // The application itself: the host program with the frontend it embeds,
  // and the stand-in backend serving the built frontend.
  Application,
};

class HostSandbox {
 public:
  // Lays out <tmp>/<name>: app/ (the host and backend/tavrin-backend), data/,
  // run/, and for the settings driver pages/ (the built frontend with the driver).
  HostSandbox(const std::string& name, Pages pages);
  ~HostSandbox();

  const std::filesystem::path& data_dir() const { return data_; }
  // The folder the backend serves its pages from.
  const std::filesystem::path& served_pages() const { return served_; }
  std::filesystem::path backend_pid_file() const { return data_ / "backend.pid"; }

  // Starts one host process in this sandbox (the same folders every time, so
  // a second start meets the first).
  std::unique_ptr<HostProcess> start() const;

 private:
  std::filesystem::path root_, app_, data_, run_, served_;
};

class HostProcess {
 public:
  HostProcess(pid_t pid, int stderr_fd);
  // Kills the host and the backend it recorded, if they still run.
  ~HostProcess();

  pid_t pid() const { return pid_; }
  // Waits until standard error holds `text` (after `from`, a position in
  // it); answers the position after it, or none on timeout.
  std::optional<size_t> wait_for(std::string_view text, std::chrono::milliseconds timeout, size_t from = 0);
  // The exit status once the process has ended, or none on timeout.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  // Everything written to standard error so far.
  std::string errors() const;

 private:
  const pid_t pid_;
  std::optional<int> status_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string errors_;
  std::thread reader_;
  std::filesystem::path backend_pid_file_;
  friend class HostSandbox;
};

// The process id recorded in `file`, or none.
std::optional<pid_t> read_pid_file(const std::filesystem::path& file);
// True while the process (or process group, for a negative id) exists.
bool process_exists(pid_t pid);
// Waits until `pid` no longer exists.
bool wait_gone(pid_t pid, std::chrono::milliseconds timeout);

}  // namespace tavrin::window_tests

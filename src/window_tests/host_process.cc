/*
 * Builds a throw-away folder per test holding a copy of the host and a shell-script wrapper for
 * the backend, then starts the host there with posix_spawn. The caller gets a HostProcess whose
 * reader thread collects the host's output into a string that tests search. Exit status is polled
 * with waitpid, and the backend is found through the pid file in the data folder. A HostProcess
 * kills and reaps its host and kills the backend's process group when destroyed.
 */
#include "host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <vector>

extern char** environ;

namespace tavrin::window_tests {
namespace {

// Names each page set's folder under TAVRIN_TEST_PAGES; a value outside the enum gives an empty
// name.
const char* pages_name(Pages pages) {
  switch (pages) {
    case Pages::Booting:
      return "booting";
    case Pages::Silent:
      return "silent";
    case Pages::Integration:
      return "integration";
    case Pages::SettingsDriver:
      return "settings_driver";
    case Pages::Application:
      return "application";
  }
  return "";
}

// SettingsDriver and Application both run the real host program; the other page sets each have
// their own test host build.
const char* host_program(Pages pages) {
  switch (pages) {
    case Pages::Booting:
      return TAVRIN_TEST_HOST_BOOTING;
    case Pages::Silent:
      return TAVRIN_TEST_HOST_SILENT;
    case Pages::Integration:
      return TAVRIN_TEST_HOST_INTEGRATION;
    case Pages::SettingsDriver:
    case Pages::Application:
      return TAVRIN_HOST_PROGRAM;
  }
  return "";
}

// The stand-in backend serving `pages`: for the test hosts the same pages as
// the host, so they behave alike before and after the switch to the
// backend's origin. Without pages it serves the built frontend, its default.
std::string backend_wrapper(const std::filesystem::path& pages) {
  // With no pages, the wrapper forwards every argument unchanged. Otherwise it adds
  // --frontend-dist only when the first argument is serve, so other subcommands reach the backend
  // untouched.
  if (pages.empty()) return std::string("#!/bin/sh\nexec '") + TAVRIN_TEST_BACKEND + "' \"$@\"\n";
  return std::string("#!/bin/sh\n") + "if [ \"$1\" = serve ]; then exec '" + TAVRIN_TEST_BACKEND +
         "' \"$@\" --frontend-dist '" + pages.string() + "'; fi\n" + "exec '" + TAVRIN_TEST_BACKEND + "' \"$@\"\n";
}

// A copy of the built frontend whose page also loads the settings driver.
void lay_out_driven_frontend(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  fs::copy(TAVRIN_FRONTEND_DIST, folder, fs::copy_options::recursive);
  fs::copy_file(fs::path(TAVRIN_TEST_PAGES) / pages_name(Pages::SettingsDriver) / "driver.js", folder / "settings-driver.js");
  std::ifstream in(folder / "index.html");
  std::string page((std::istreambuf_iterator<char>(in)), {});
  in.close();
  // The page must contain </head>. Otherwise find gives npos, insert throws std::out_of_range, and
  // the sandbox's construction fails.
  page.insert(page.find("</head>"), "<script type=\"module\" src=\"/settings-driver.js\"></script>");
  std::ofstream(folder / "index.html", std::ios::trunc) << page;
}

}  // namespace

HostSandbox::HostSandbox(const std::string& name, Pages pages) {
  // The process id and the test name keep roots apart across concurrent test binaries and across
  // tests. remove_all first clears anything left from an earlier run with the same pid and name.
  root_ = std::filesystem::temp_directory_path() / ("tavrin_window_" + std::to_string(::getpid()) + "_" + name);
  std::filesystem::remove_all(root_);
  app_ = root_ / "app";
  data_ = root_ / "data";
  run_ = root_ / "run";
  std::filesystem::create_directories(app_ / "backend");
  std::filesystem::create_directories(run_);
  // Restricts the runtime folder to its owner, the 0700 mode the XDG base directory spec requires
  // of XDG_RUNTIME_DIR.
  std::filesystem::permissions(run_, std::filesystem::perms::owner_all);
  if (pages == Pages::SettingsDriver) {
    served_ = root_ / "pages";
    lay_out_driven_frontend(served_);
  } else if (pages != Pages::Application) {
    served_ = std::filesystem::path(TAVRIN_TEST_PAGES) / pages_name(pages);
  }
  // A copy, not a link: the launcher looks beside the program's own file.
  std::filesystem::copy_file(host_program(pages), app_ / "tavrin");
  std::ofstream(app_ / "backend" / "tavrin-backend") << backend_wrapper(served_);
  // Sets the mode to owner read, write and execute, so the wrapper script can be run.
  std::filesystem::permissions(app_ / "backend" / "tavrin-backend", std::filesystem::perms::owner_all);
}

HostSandbox::~HostSandbox() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::unique_ptr<HostProcess> HostSandbox::start() const {
  int err[2];
  // O_CLOEXEC keeps both pipe ends out of the host, except as fds 1 and 2: the spawn's dup2 makes
  // those two inheritable, so the host never holds the read end.
  if (::pipe2(err, O_CLOEXEC) != 0) return nullptr;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output to the same collector: the host must not hold the test's
  // own output open.
  posix_spawn_file_actions_adddup2(&actions, err[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // Folders of its own, also for the webview's profile and cache, so hosts
  // of tests that run at the same time never meet.
  std::vector<std::string> env = {"TAVRIN_DATA_DIR=" + data_.string(), "XDG_RUNTIME_DIR=" + run_.string(),
                                  "XDG_DATA_HOME=" + (root_ / "xdg-data").string(),
                                  "XDG_CACHE_HOME=" + (root_ / "xdg-cache").string(),
                                  "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1"};
  // Inherited variables named TAVRIN_DATA_DIR, or starting with XDG_ or WEBKIT_, are dropped. The
  // sandbox's own entries listed above are then the only ones with those names.
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    if (name != "TAVRIN_DATA_DIR" && !name.starts_with("XDG_") && !name.starts_with("WEBKIT_")) env.push_back(entry);
  }
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = (app_ / "tavrin").string();
  char* argv[] = {program.data(), nullptr};
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(err[1]);
  if (spawned != 0) {
    ::close(err[0]);
    return nullptr;
  }
  auto host = std::make_unique<HostProcess>(pid, err[0]);
  // The destructor uses this path to find and kill the backend, even if the test never read the
  // pid itself.
  host->backend_pid_file_ = backend_pid_file();
  return host;
}

HostProcess::HostProcess(pid_t pid, int stderr_fd) : pid_(pid) {
  reader_ = std::thread([this, stderr_fd] {
    char buffer[4096];
    // read returns 0 only at end of file. EINTR retries; any other error ends the loop.
    for (ssize_t got; (got = ::read(stderr_fd, buffer, sizeof(buffer))) != 0;) {
      if (got < 0) {
        if (errno == EINTR) continue;
        break;
      }
      std::lock_guard lock(mutex_);
      errors_.append(buffer, static_cast<size_t>(got));
      // Each chunk wakes every waiter, and each waiter searches the collected text again from its
      // own starting offset.
      changed_.notify_all();
    }
    ::close(stderr_fd);
  });
}

HostProcess::~HostProcess() {
  // A host whose status was already collected is left alone. Otherwise it gets SIGKILL and up to
  // 10 seconds to be reaped.
  if (!status_) {
    ::kill(pid_, SIGKILL);
    (void)wait_exit(std::chrono::seconds(10));
  }
  // The negative id sends the signal to the backend's whole process group.
  if (auto backend = read_pid_file(backend_pid_file_)) ::kill(-*backend, SIGKILL);
  // join returns only after the reader hits end of file, which requires every holder of the pipe's
  // write end to be gone. That is why the kills come first.
  reader_.join();
}

std::optional<size_t> HostProcess::wait_for(std::string_view text, std::chrono::milliseconds timeout, size_t from) {
  std::unique_lock lock(mutex_);
  size_t at = std::string::npos;
  changed_.wait_for(lock, timeout, [&] { return (at = errors_.find(text, from)) != std::string::npos; });
  if (at == std::string::npos) return std::nullopt;
  // Answers the offset just past the match. For example, text of length 10 found at 40 gives 50,
  // which can be passed as from to the next wait so that later lines are only searched after
  // earlier ones.
  return at + text.size();
}

std::optional<int> HostProcess::wait_exit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!status_) {
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // A normal exit gives its code; a signal gives 128 plus its number, so SIGKILL (9) reads as
      // 137. Once set, status_ ends later calls at once, because waitpid can reap a child only
      // once.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status_;
}

std::string HostProcess::errors() const {
  std::lock_guard lock(mutex_);
  return errors_;
}

std::optional<pid_t> read_pid_file(const std::filesystem::path& file) {
  std::ifstream in(file);
  long pid = 0;
  // A missing file, an unreadable value or a non-positive value gives none. So a zero never
  // reaches kill as 0 or -0, which would address the caller's own process group.
  if (!(in >> pid) || pid <= 0) return std::nullopt;
  return static_cast<pid_t>(pid);
}

// Signal 0 only checks for existence; EPERM means the process exists but cannot be signalled by
// this one.
bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Polls every 10 ms and answers false at the deadline if the process still exists.
bool wait_gone(pid_t pid, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (process_exists(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace tavrin::window_tests

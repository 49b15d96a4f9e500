// POSIX processes: posix_spawn into a new process group, peeking at the exit
// with WNOWAIT so the group id stays reserved until the child is reaped.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>

#include "base/file_descriptor.h"
#include "supervision/child_process.h"

extern char** environ;

namespace tavrin {
namespace {

using webframe::Error;
using webframe::ErrorOr;
using webframe::Status;

class FdPipe final : public InputPipe {
 public:
  explicit FdPipe(FileDescriptor fd) : fd_(std::move(fd)) {}

  ErrorOr<size_t> read(char* buffer, size_t size) override {
    for (;;) {
      ssize_t n = ::read(fd_.get(), buffer, size);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return Error::from_errno(errno, "read");
    }
  }

  bool wait_readable(int timeout_ms) override {
    pollfd entry{fd_.get(), POLLIN, 0};
    int ready = ::poll(&entry, 1, timeout_ms);
    return ready > 0;
  }

 private:
  FileDescriptor fd_;
};

ExitStatus status_from_wait(int status) {
  if (WIFSIGNALED(status)) return ExitStatus{128 + WTERMSIG(status), WTERMSIG(status)};
  return ExitStatus{WEXITSTATUS(status), std::nullopt};
}

class PosixChild final : public ChildProcess {
 public:
  PosixChild(pid_t pid, FileDescriptor stdout_fd, FileDescriptor stderr_fd)
      : pid_(pid), stdout_fd_(std::move(stdout_fd)), stderr_fd_(std::move(stderr_fd)) {}

  ~PosixChild() override {
    if (!reaped_) {
      int status = 0;
      ::waitpid(pid_, &status, WNOHANG);
    }
  }

  uint32_t pid() const override { return static_cast<uint32_t>(pid_); }

  std::unique_ptr<InputPipe> take_stdout() override { return take(stdout_fd_); }
  std::unique_ptr<InputPipe> take_stderr() override { return take(stderr_fd_); }

  ErrorOr<std::optional<ExitStatus>> try_wait() override {
    if (reaped_) return std::optional<ExitStatus>(status_);
    siginfo_t info{};
    for (;;) {
      if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0) break;
      if (errno != EINTR) return Error::from_errno(errno, "waitid");
    }
    if (info.si_pid == 0) return std::optional<ExitStatus>();
    if (info.si_code == CLD_EXITED) return std::optional<ExitStatus>(ExitStatus{info.si_status, std::nullopt});
    return std::optional<ExitStatus>(ExitStatus{128 + info.si_status, info.si_status});
  }

  Status kill() override {
    if (reaped_) return {};
    // The child leads its group, and its id stays reserved until it is
    // reaped, so the group id cannot name anyone else's processes here.
    if (::kill(-pid_, SIGKILL) != 0 && errno != ESRCH) return Error::from_errno(errno, "kill");
    return {};
  }

  ErrorOr<ExitStatus> wait() override {
    if (reaped_) return status_;
    int status = 0;
    for (;;) {
      if (::waitpid(pid_, &status, 0) == pid_) break;
      if (errno != EINTR) return Error::from_errno(errno, "waitpid");
    }
    reaped_ = true;
    status_ = status_from_wait(status);
    return status_;
  }

 private:
  static std::unique_ptr<InputPipe> take(FileDescriptor& fd) {
    if (!fd.valid()) return nullptr;
    return std::make_unique<FdPipe>(std::move(fd));
  }

  pid_t pid_;
  FileDescriptor stdout_fd_;
  FileDescriptor stderr_fd_;
  bool reaped_ = false;
  ExitStatus status_;
};

// The inherited environment with `overrides` set over it.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::map<std::string, std::string> entries;
  std::vector<std::string> order;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string text(*entry);
    size_t equals = text.find('=');
    std::string name = equals == std::string::npos ? text : text.substr(0, equals);
    if (entries.emplace(name, text).second) order.push_back(name);
  }
  for (const auto& [name, value] : overrides) {
    if (entries.find(name) == entries.end()) order.push_back(name);
    entries[name] = name + "=" + value;
  }
  std::vector<std::string> result;
  result.reserve(order.size());
  for (const auto& name : order) result.push_back(entries[name]);
  return result;
}

// The two ends of a pipe from the child.
struct PipeEnds {
  FileDescriptor read;
  FileDescriptor write;
};

// Releases what it holds when it goes out of scope.
struct SpawnResources {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  PipeEnds out;
  PipeEnds err;

  SpawnResources() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnResources() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

Status route_stream(SpawnResources& resources, ChildSpec::Stream stream, int target, PipeEnds& pipe) {
  switch (stream) {
    case ChildSpec::Stream::Inherit:
      return {};
    case ChildSpec::Stream::Null:
      if (int err = posix_spawn_file_actions_addopen(&resources.actions, target, "/dev/null", O_WRONLY, 0))
        return Error::from_errno(err, "posix_spawn_file_actions_addopen");
      return {};
    case ChildSpec::Stream::Pipe:
      // Close-on-exec, so children started concurrently by other threads do
      // not inherit the host's end and keep the pipe open.
      int ends[2];
      if (::pipe2(ends, O_CLOEXEC) != 0) return Error::from_errno(errno, "pipe");
      pipe.read = FileDescriptor(ends[0]);
      pipe.write = FileDescriptor(ends[1]);
      if (int err = posix_spawn_file_actions_adddup2(&resources.actions, pipe.write.get(), target))
        return Error::from_errno(err, "posix_spawn_file_actions_adddup2");
      return {};
  }
  return {};
}

}  // namespace

std::string ExitStatus::text() const {
  if (signal) return "signal: " + std::to_string(*signal);
  if (code >= 0) return "exit code: " + std::to_string(code);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08x", static_cast<uint32_t>(code));
  return std::string("exit code: ") + hex;
}

ErrorOr<std::unique_ptr<ChildProcess>> spawn_child(const ChildSpec& spec) {
  SpawnResources resources;
  TRY(route_stream(resources, spec.stdout_stream, STDOUT_FILENO, resources.out));
  TRY(route_stream(resources, spec.stderr_stream, STDERR_FILENO, resources.err));
  // Descriptors the host opened without close-on-exec (toolkit libraries do)
  // must not leak into the child: close everything above the standard three.
  if (int err = posix_spawn_file_actions_addclosefrom_np(&resources.actions, 3))
    return Error::from_errno(err, "posix_spawn_file_actions_addclosefrom_np");

  if (int err = posix_spawnattr_setpgroup(&resources.attributes, 0))
    return Error::from_errno(err, "posix_spawnattr_setpgroup");
  // The child starts with default signal dispositions and no blocked signals,
  // whatever this thread has set up.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&resources.attributes, &all);
  posix_spawnattr_setsigmask(&resources.attributes, &none);
  if (int err = posix_spawnattr_setflags(&resources.attributes,
                                         POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK))
    return Error::from_errno(err, "posix_spawnattr_setflags");

  std::string program = spec.program.string();
  std::vector<std::string> argv_text;
  argv_text.push_back(program);
  argv_text.insert(argv_text.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = child_environment(spec.env);
  std::vector<char*> envp;
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  // posix_spawnp searches PATH only for a bare name; a path is used as it is.
  if (int err = posix_spawnp(&pid, program.c_str(), &resources.actions, &resources.attributes, argv.data(),
                             envp.data()))
    return Error::from_errno(err);

  return std::unique_ptr<ChildProcess>(
      std::make_unique<PosixChild>(pid, std::move(resources.out.read), std::move(resources.err.read)));
}

ErrorOr<std::string> describe_process(uint32_t pid) {
  if (pid == 0 || pid > static_cast<uint32_t>(INT_MAX)) return Error("no such process");
  std::error_code error;
  auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  if (error) return Error("/proc/" + std::to_string(pid) + "/exe: " + error.message());
  return target.string();
}

Status force_kill_process(uint32_t pid) {
  if (pid == 0 || pid > static_cast<uint32_t>(INT_MAX)) return Error("no such process");
  auto id = static_cast<pid_t>(pid);
  // A backend this host started leads its own group; its children die with
  // it. Anything else is killed alone.
  pid_t target = ::getpgid(id) == id ? -id : id;
  if (::kill(target, SIGKILL) != 0) return Error::from_errno(errno, "kill");
  return {};
}

}  // namespace tavrin

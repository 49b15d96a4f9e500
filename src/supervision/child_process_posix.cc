// POSIX processes: fork and exec into a new process group, from one thread
// that lives as long as the process; peeking at the exit with WNOWAIT (and
// waiting for it on a process descriptor) so the group id stays reserved
// until the child is reaped.
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "base/file_descriptor.h"
#include "supervision/child_process.h"
#include "webframe/thread.h"

extern char** environ;

namespace tavrin {
namespace {

using webframe::Error;
using webframe::ErrorOr;
using webframe::Status;

// The read end of a pipe, and an event that `end_after_buffered` raises to
// wake a reader waiting on it.
class FdPipe final : public InputPipe {
 public:
  FdPipe(FileDescriptor fd, FileDescriptor end_event) : fd_(std::move(fd)), end_event_(std::move(end_event)) {}

  ErrorOr<size_t> read(char* buffer, size_t size) override {
    if (!left_before_end_) {
      pollfd entries[] = {{fd_.get(), POLLIN, 0}, {end_event_.get(), POLLIN, 0}};
      while (::poll(entries, 2, -1) < 0)
        if (errno != EINTR) return Error::from_errno(errno, "poll");
      // Counted once, when the end is first seen: a writer that goes on
      // writing cannot keep the reader busy.
      if (entries[1].revents != 0) {
        int buffered = 0;
        if (::ioctl(fd_.get(), FIONREAD, &buffered) != 0) return Error::from_errno(errno, "ioctl");
        left_before_end_ = static_cast<size_t>(buffered);
      }
    }
    if (left_before_end_) {
      if (*left_before_end_ == 0) return size_t{0};
      size = std::min(size, *left_before_end_);
    }
    for (;;) {
      ssize_t n = ::read(fd_.get(), buffer, size);
      if (n >= 0) {
        if (left_before_end_) *left_before_end_ -= static_cast<size_t>(n);
        return static_cast<size_t>(n);
      }
      if (errno != EINTR) return Error::from_errno(errno, "read");
    }
  }

  bool wait_readable(int timeout_ms) override {
    pollfd entry{fd_.get(), POLLIN, 0};
    int ready = ::poll(&entry, 1, timeout_ms);
    return ready > 0;
  }

  void end_after_buffered() override {
    const uint64_t raise = 1;
    (void)!::write(end_event_.get(), &raise, sizeof raise);
  }

 private:
  FileDescriptor fd_;
  FileDescriptor end_event_;
  // Set once the end was asked for: the bytes still to read before it.
  // Touched by the reading thread only.
  std::optional<size_t> left_before_end_;
};

ExitStatus status_from_wait(int status) {
  if (WIFSIGNALED(status)) return ExitStatus{128 + WTERMSIG(status), WTERMSIG(status)};
  return ExitStatus{WEXITSTATUS(status), std::nullopt};
}

class PosixChild final : public ChildProcess {
 public:
  PosixChild(pid_t pid, std::unique_ptr<InputPipe> stdout_pipe, std::unique_ptr<InputPipe> stderr_pipe)
      : pid_(pid), stdout_pipe_(std::move(stdout_pipe)), stderr_pipe_(std::move(stderr_pipe)) {}

  ~PosixChild() override {
    if (!reaped_) {
      int status = 0;
      ::waitpid(pid_, &status, WNOHANG);
    }
  }

  uint32_t pid() const override { return static_cast<uint32_t>(pid_); }

  std::unique_ptr<InputPipe> take_stdout() override { return std::move(stdout_pipe_); }
  std::unique_ptr<InputPipe> take_stderr() override { return std::move(stderr_pipe_); }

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

  Status terminate() override { return signal_group(SIGTERM); }
  Status kill() override { return signal_group(SIGKILL); }

  ErrorOr<std::optional<ExitStatus>> wait_for(std::chrono::milliseconds timeout) override {
    if (reaped_) return std::optional<ExitStatus>(status_);
    // A descriptor of the process becomes readable when it ends.
    FileDescriptor process(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
    if (!process.valid()) return Error::from_errno(errno, "pidfd_open");
    pollfd ended{process.get(), POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      const int ready = ::poll(&ended, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
      if (ready >= 0) break;
      if (errno != EINTR) return Error::from_errno(errno, "poll");
    }
    return try_wait();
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
  Status signal_group(int signal) {
    if (reaped_) return {};
    // The child leads its group, and its id stays reserved until it is
    // reaped, so the group id cannot name anyone else's processes here.
    if (::kill(-pid_, signal) != 0 && errno != ESRCH) return Error::from_errno(errno, "kill");
    return {};
  }

  pid_t pid_;
  std::unique_ptr<InputPipe> stdout_pipe_;
  std::unique_ptr<InputPipe> stderr_pipe_;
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

// The two ends of a pipe from the child, and the event of the host's end
// (FdPipe).
struct PipeEnds {
  FileDescriptor read;
  FileDescriptor write;
  FileDescriptor end_event;
};

// Everything the child does between fork and exec, prepared beforehand: in
// the child of a threaded process only async-signal-safe calls may run.
struct LaunchPlan {
  std::string program;
  std::vector<std::string> argv_text;
  std::vector<std::string> env_text;
  std::vector<char*> argv;
  std::vector<char*> envp;
  ChildSpec::Stream stdout_stream;
  ChildSpec::Stream stderr_stream;
  PipeEnds out;
  PipeEnds err;
  bool end_with_host;
};

Status open_pipe(ChildSpec::Stream stream, PipeEnds& pipe) {
  if (stream != ChildSpec::Stream::Pipe) return {};
  // Close-on-exec, so children started concurrently by other threads do not
  // inherit the host's end and keep the pipe open.
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return Error::from_errno(errno, "pipe");
  pipe.read = FileDescriptor(ends[0]);
  pipe.write = FileDescriptor(ends[1]);
  pipe.end_event = FileDescriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!pipe.end_event.valid()) return Error::from_errno(errno, "eventfd");
  return {};
}

// The host's end of a pipe from the child; null when the stream is not piped.
std::unique_ptr<InputPipe> host_end(PipeEnds& pipe) {
  if (!pipe.read.valid()) return nullptr;
  return std::make_unique<FdPipe>(std::move(pipe.read), std::move(pipe.end_event));
}

// A bare name is looked up in the host's PATH, as a shell would.
ErrorOr<std::string> resolve_program(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
  }
  return Error::from_errno(ENOENT);
}

ErrorOr<LaunchPlan> plan_launch(const ChildSpec& spec) {
  LaunchPlan plan;
  plan.program = TRY(resolve_program(spec.program.string()));
  plan.argv_text.push_back(spec.program.string());
  plan.argv_text.insert(plan.argv_text.end(), spec.args.begin(), spec.args.end());
  for (auto& arg : plan.argv_text) plan.argv.push_back(arg.data());
  plan.argv.push_back(nullptr);
  plan.env_text = child_environment(spec.env);
  for (auto& entry : plan.env_text) plan.envp.push_back(entry.data());
  plan.envp.push_back(nullptr);
  plan.stdout_stream = spec.stdout_stream;
  plan.stderr_stream = spec.stderr_stream;
  TRY(open_pipe(spec.stdout_stream, plan.out));
  TRY(open_pipe(spec.stderr_stream, plan.err));
  plan.end_with_host = spec.end_with_host;
  return plan;
}

// In the child: sends the failing call's errno to the parent and ends.
[[noreturn]] void fail_in_child(int report_fd, int error) {
  (void)!::write(report_fd, &error, sizeof error);
  ::_exit(127);
}

bool route_in_child(ChildSpec::Stream stream, const PipeEnds& pipe, int target) {
  switch (stream) {
    case ChildSpec::Stream::Inherit:
      return true;
    case ChildSpec::Stream::Null: {
      int null = ::open("/dev/null", O_WRONLY);
      return null >= 0 && ::dup2(null, target) == target;
    }
    case ChildSpec::Stream::Pipe:
      return ::dup2(pipe.write.get(), target) == target;
  }
  return true;
}

// The child's side of the fork, up to exec. Async-signal-safe calls only.
[[noreturn]] void become_child(const LaunchPlan& plan, int report_fd, pid_t parent) {
  if (::setpgid(0, 0) != 0) fail_in_child(report_fd, errno);
  if (plan.end_with_host) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail_in_child(report_fd, errno);
    // The host may have ended before the request above took hold.
    if (::getppid() != parent) ::_exit(127);
  }
  // Default dispositions and no blocked signals, whatever the host set up.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &default_action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (!route_in_child(plan.stdout_stream, plan.out, STDOUT_FILENO) ||
      !route_in_child(plan.stderr_stream, plan.err, STDERR_FILENO))
    fail_in_child(report_fd, errno);
  // Descriptors the host opened without close-on-exec (toolkit libraries do)
  // must not leak into the child.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) fail_in_child(report_fd, errno);
  ::execve(plan.program.c_str(), plan.argv.data(), plan.envp.data());
  fail_in_child(report_fd, errno);
}

ErrorOr<std::unique_ptr<ChildProcess>> fork_child(LaunchPlan& plan) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return Error::from_errno(errno, "pipe");
  FileDescriptor report_read(report[0]), report_write(report[1]);
  // No handler of the host may run in the child before its dispositions are
  // reset.
  sigset_t all, previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) become_child(plan, report_write.get(), parent);
  const int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) return Error::from_errno(fork_error, "fork");
  report_write.close();
  plan.out.write.close();
  plan.err.write.close();

  // The report pipe closes at exec; an error number before that is a failed
  // start.
  int error = 0;
  ssize_t got;
  do got = ::read(report_read.get(), &error, sizeof error);
  while (got < 0 && errno == EINTR);
  if (got > 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return Error::from_errno(error);
  }
  return std::unique_ptr<ChildProcess>(std::make_unique<PosixChild>(pid, host_end(plan.out), host_end(plan.err)));
}

// The thread every child is forked from. It lives as long as the process: a
// child asked to end with the host is signalled when the thread that forked
// it ends, not the process, and the threads that ask for children come and go.
class SpawningThread {
 public:
  static ErrorOr<SpawningThread*> instance() {
    static ErrorOr<SpawningThread*> thread = start();
    return thread;
  }

  ErrorOr<std::unique_ptr<ChildProcess>> spawn(LaunchPlan& plan) {
    Job job{plan, std::nullopt};
    std::unique_lock lock(mutex_);
    jobs_.push_back(&job);
    queued_.notify_one();
    finished_.wait(lock, [&job] { return job.result.has_value(); });
    return std::move(*job.result);
  }

 private:
  struct Job {
    LaunchPlan& plan;
    std::optional<ErrorOr<std::unique_ptr<ChildProcess>>> result;
  };

  static ErrorOr<SpawningThread*> start() {
    // Never destroyed: it serves until the process ends.
    auto* spawner = new SpawningThread;
    auto thread = TRY(webframe::Thread::spawn({"child-spawner"}, [spawner] { spawner->serve(); }));
    thread.detach();
    return spawner;
  }

  [[noreturn]] void serve() {
    for (;;) {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [this] { return !jobs_.empty(); });
      Job* job = jobs_.front();
      jobs_.pop_front();
      lock.unlock();
      auto child = fork_child(job->plan);
      lock.lock();
      job->result.emplace(std::move(child));
      // Every waiter checks its own job, so one broadcast serves them all.
      finished_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable finished_;
  std::deque<Job*> jobs_;
};

}  // namespace

std::string ExitStatus::text() const {
  if (signal) return "signal: " + std::to_string(*signal);
  if (code >= 0) return "exit code: " + std::to_string(code);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08x", static_cast<uint32_t>(code));
  return std::string("exit code: ") + hex;
}

ErrorOr<std::unique_ptr<ChildProcess>> spawn_child(const ChildSpec& spec) {
  LaunchPlan plan = TRY(plan_launch(spec));
  SpawningThread* spawner = TRY(SpawningThread::instance());
  return spawner->spawn(plan);
}

ErrorOr<ExitStatus> stop_child(ChildProcess& child, std::chrono::milliseconds grace) {
  (void)child.terminate();
  (void)child.wait_for(grace);
  // Whatever of the group still runs (the child after the grace, or
  // processes it started and left behind) ends now.
  (void)child.kill();
  return child.wait();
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

// Child processes the host starts and supervises, and the few things it may
// do to processes it did not start (a backend left behind by an earlier run).
//
// A child runs in a process group of its own, so stopping it also stops every
// process it started. Every child is forked from one thread that lives as
// long as the host. It inherits no descriptor of the host except the three
// standard streams it is given.
//
//   ChildSpec spec{"/opt/tool", {"--version"}};
//   auto child = TRY(spawn_child(spec));
//   auto out = child->take_stdout();
//   ... read out ...
//   ExitStatus status = TRY(child->wait());
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "webframe/status.h"

namespace tavrin {

// How a child ended.
struct ExitStatus {
  // The exit code; for a child killed by a signal, 128 plus the signal number
  // (the shell's convention).
  int code = 0;
  // The signal that killed the child, if one did.
  std::optional<int> signal;

  // "exit code: N" (negative codes as "0x" and their 32 bits in lower-case
  // hexadecimal), or "signal: N" for a child killed by a signal.
  std::string text() const;

  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

// The read end of a pipe from a child's output stream. Owns its descriptor.
class InputPipe {
 public:
  virtual ~InputPipe() = default;
  // Reads up to `size` bytes, waiting for at least one. Answers 0 at the end
  // of the stream (every writer has closed it).
  virtual webframe::ErrorOr<size_t> read(char* buffer, size_t size) = 0;
  // Waits up to `timeout_ms` for data or the end of the stream; answers
  // whether a `read` would now return without waiting.
  virtual bool wait_readable(int timeout_ms) = 0;
  // Ends the stream early, for a reader that must not wait for a writer that
  // keeps the pipe open: once the bytes in the pipe now are read, `read`
  // answers 0 (also a `read` waiting at this moment). Callable from any
  // thread, also while another thread reads.
  virtual void end_after_buffered() = 0;
};

struct ChildSpec {
  enum class Stream { Pipe, Null, Inherit };

  // A path, or a bare name looked up in PATH.
  std::filesystem::path program;
  std::vector<std::string> args;
  // Set over the inherited environment, replacing inherited values.
  std::vector<std::pair<std::string, std::string>> env;
  Stream stdout_stream = Stream::Pipe;
  Stream stderr_stream = Stream::Pipe;
  // Standard input is always inherited.
  // The child is killed (SIGKILL) when the host ends in any way, also by
  // SIGKILL or a crash, when no exit handling runs. Only the child itself:
  // processes it starts are its own to end.
  bool end_with_host = false;
};

// A started child. Not thread-safe: callers serialise access (the backend's
// handle lives under a lock).
class ChildProcess {
 public:
  // Releasing a handle closes the pipes it still holds and reaps the child if
  // it has ended; a child that still runs is left running.
  virtual ~ChildProcess() = default;

  virtual uint32_t pid() const = 0;

  // The output pipes, once each; null when not piped or already taken.
  virtual std::unique_ptr<InputPipe> take_stdout() = 0;
  virtual std::unique_ptr<InputPipe> take_stderr() = 0;

  // Whether the child has ended, without waiting. An ended child stays
  // recorded by the system (its id cannot be reused) until `wait`.
  virtual webframe::ErrorOr<std::optional<ExitStatus>> try_wait() = 0;
  // Asks the child's whole process group to end (SIGTERM), which lets it
  // close what it keeps open. Does nothing once the child was waited for.
  virtual webframe::Status terminate() = 0;
  // Kills the child's whole process group (SIGKILL). Does nothing once the
  // child was waited for.
  virtual webframe::Status kill() = 0;
  // Waits up to `timeout` for the child to end, without releasing its
  // record; answers how it ended, or nothing while it still runs.
  virtual webframe::ErrorOr<std::optional<ExitStatus>> wait_for(std::chrono::milliseconds timeout) = 0;
  // Waits without a time limit until the child has ended and releases its
  // record. Callable again afterwards (answers the same status).
  virtual webframe::ErrorOr<ExitStatus> wait() = 0;
};

// Starts `spec` in a new process group. Fails with the system's error text
// when the program cannot be started (also when it does not exist).
webframe::ErrorOr<std::unique_ptr<ChildProcess>> spawn_child(const ChildSpec& spec);

// Ends `child` and its process group: SIGTERM first, SIGKILL to whatever
// still runs once the child has ended or `grace` has passed; then waits for
// the child without a time limit and answers how it ended.
webframe::ErrorOr<ExitStatus> stop_child(ChildProcess& child, std::chrono::milliseconds grace);

// What the system says about process `pid` that this host did not start: the
// path of its executable. Fails when there is no such process or it may not
// be inspected.
webframe::ErrorOr<std::string> describe_process(uint32_t pid);

// Kills process `pid` (SIGKILL), and with it its process group when it leads
// one.
webframe::Status force_kill_process(uint32_t pid);

}  // namespace tavrin

// Panics: unrecoverable failures of one thread.
//
// A panic is `webframe::panic(...)`, or any exception that reaches a thread
// boundary the framework owns (a `Thread` body, a task, a main-loop callback).
// Every panic is shown to the process-wide panic hook exactly once, before the
// thread unwinds from `panic()` or, for other exceptions, at the boundary that
// caught them. Unwinding poisons every `PoisonLock` the thread held.
//
// What a panic ends:
//   - on a `Thread` or a task: that thread or task only; the process goes on;
//   - on the main thread (a main-loop callback, or the body of `run_main`):
//     the process, with exit code `kPanicExitCode`;
//   - an exception that escapes everything reaches `std::terminate`, whose
//     handler (installed by `run_main`) reports it and exits with the same code.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace webframe {

inline constexpr int kPanicExitCode = 101;

struct PanicInfo {
  std::string_view message;
  // Source location of the panic; empty file and line 0 when unknown (an
  // exception other than `Panic`).
  std::string_view file;
  uint32_t line = 0;
  // "main" for the process's main thread, the name given to a `Thread`, else
  // "unnamed".
  std::string_view thread_name;
};

using PanicHook = std::function<void(const PanicInfo&)>;

// Replaces the process-wide hook. Thread-safe; the hook itself may run on any
// thread, concurrently with itself, and must not panic.
void set_panic_hook(PanicHook hook);
// Removes and returns the current hook, leaving the default hook in place
// (which writes "thread '<name>' panicked at <file>:<line>: <message>" to
// standard error). A replacement hook usually keeps the taken hook and calls
// it after its own work.
PanicHook take_panic_hook();

// The exception `panic()` throws. Catch it only at thread boundaries.
class Panic : public std::exception {
 public:
  Panic(std::string message, std::source_location location)
      : message_(std::move(message)), location_(location) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::source_location& location() const { return location_; }

 private:
  std::string message_;
  std::source_location location_;
};

// Reports to the hook, then throws `Panic`.
[[noreturn]] void panic(std::string_view message,
                        std::source_location location = std::source_location::current());

// Runs `body` as the outermost frame of a thread boundary. Returns true when it
// returned normally; false when it panicked, after the panic was reported.
bool catch_panic(const std::function<void()>& body) noexcept;

// Ends the process after a panic on the main thread: flushes standard streams
// and exits with `kPanicExitCode` without running static destructors (other
// threads may still be using what they would destroy).
[[noreturn]] void exit_after_panic() noexcept;

// The calling thread's name as the hook sees it.
std::string current_thread_name();
// Names the calling thread for the panic hook, and for the operating system
// too (cut to 15 bytes) unless it is the process's main thread, whose system
// name stays the executable's name.
void set_current_thread_name(std::string name);

// The process entry wrapper: marks the calling thread as "main" (for the
// panic hook only), installs the terminate handler, runs `body` and returns
// its result; a panic in `body` ends the process with `kPanicExitCode`.
int run_main(const std::function<int()>& body);

}  // namespace webframe

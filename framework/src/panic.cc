/*
 * Reports panics and uncaught exceptions through a hook that can be replaced, then ends the
 * process with kPanicExitCode. `panic()` reports before it throws Panic, so the catch paths report
 * only other exceptions. The hook lives in a static slot behind a mutex and is copied out before
 * each call. Thread names are kept per thread; `run_main` names the main thread, installs the
 * terminate handler and exits when the body fails.
 */
#include "webframe/panic.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <mutex>

namespace webframe {
namespace {

std::mutex& hook_mutex() {
  static std::mutex mutex;
  return mutex;
}

void default_hook(const PanicInfo& info) {
  std::string line = "thread '" + std::string(info.thread_name) + "' panicked";
  if (!info.file.empty()) line += " at " + std::string(info.file) + ":" + std::to_string(info.line);
  line += ": " + std::string(info.message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

PanicHook& hook_slot() {
  static PanicHook hook = default_hook;
  return hook;
}

thread_local std::string tls_thread_name;
thread_local bool tls_thread_named = false;

// The hook is copied under the lock and called outside it, so a hook that panics or calls
// set_panic_hook does not deadlock. An empty hook reports nothing.
void call_hook(const PanicInfo& info) {
  PanicHook hook;
  {
    std::lock_guard lock(hook_mutex());
    hook = hook_slot();
  }
  if (hook) hook(info);
}

void report(std::string_view message, std::string_view file, uint32_t line) {
  std::string name = current_thread_name();
  call_hook(PanicInfo{message, file, line, name});
}

// Reports the exception in flight unless `panic()` already did.
void report_current_exception() {
  // Rethrows the active exception only to sort it by type. This must run while an exception is
  // being handled.
  try {
    throw;
  } catch (const Panic&) {
    // Reported when it was raised.
  } catch (const std::exception& e) {
    report(e.what(), {}, 0);
  } catch (...) {
    report("unknown exception", {}, 0);
  }
}

// Anything thrown while reporting is swallowed, so the process always reaches exit_after_panic.
[[noreturn]] void on_terminate() noexcept {
  if (std::current_exception()) {
    try {
      report_current_exception();
    } catch (...) {
    }
  } else {
    report("fatal error: terminate called", {}, 0);
  }
  exit_after_panic();
}

}  // namespace

void set_panic_hook(PanicHook hook) {
  std::lock_guard lock(hook_mutex());
  hook_slot() = std::move(hook);
}

// The slot goes back to the default hook, not to an empty one, so reports keep printing after a
// take.
PanicHook take_panic_hook() {
  std::lock_guard lock(hook_mutex());
  PanicHook taken = std::move(hook_slot());
  hook_slot() = default_hook;
  return taken;
}

void panic(std::string_view message, std::source_location location) {
  report(message, location.file_name(), location.line());
  throw Panic(std::string(message), location);
}

bool catch_panic(const std::function<void()>& body) noexcept {
  try {
    body();
    return true;
  } catch (...) {
    try {
      report_current_exception();
    } catch (...) {
    }
    return false;
  }
}

// Flushes every C stream, then _exit skips atexit handlers and static destructors.
void exit_after_panic() noexcept {
  std::fflush(nullptr);
  _exit(kPanicExitCode);
}

std::string current_thread_name() {
  if (tls_thread_named) return tls_thread_name;
  return "unnamed";
}

void set_current_thread_name(std::string name) {
  // On Linux the main thread's name is the process's name: renamed, the
  // application would show in `ps`, `top` and `pgrep` under the thread's name.
  if (::gettid() != ::getpid()) pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  // The full name is kept for reports; only the system thread name is cut to 15 characters.
  tls_thread_name = std::move(name);
  tls_thread_named = true;
}

// Panics inside `body` exit the process; exceptions that reach the terminate handler are reported
// and exit the same way.
int run_main(const std::function<int()>& body) {
  set_current_thread_name("main");
  std::set_terminate(on_terminate);
  int code = 0;
  if (!catch_panic([&] { code = body(); })) exit_after_panic();
  return code;
}

}  // namespace webframe

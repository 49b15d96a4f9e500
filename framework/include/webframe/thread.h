// Plain threads with a chosen stack size and name, whose panics are reported
// to the panic hook and end only the thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "webframe/status.h"

namespace webframe {

struct ThreadOptions {
  // Empty: the thread is "unnamed" for the panic hook.
  std::string name;
  // 0: the platform's default stack size.
  size_t stack_size = 0;
};

class Thread {
 public:
  // Starts `body` on a new thread. Fails with the system's error text when the
  // thread cannot be created (for example, the stack cannot be allocated).
  static ErrorOr<Thread> spawn(ThreadOptions options, std::function<void()> body);

  Thread(Thread&&) noexcept;
  Thread& operator=(Thread&&) noexcept;
  // A thread neither joined nor detached is detached.
  ~Thread();

  // Waits for the thread. Answers true when its body returned, false when it
  // panicked (the panic has been reported already).
  bool join();
  void detach();

 private:
  struct State;
  explicit Thread(std::shared_ptr<State> state);
  static void* start(void* state);
  std::shared_ptr<State> state_;
};

}  // namespace webframe

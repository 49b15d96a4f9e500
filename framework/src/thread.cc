/*
 * A pthread-based thread handle whose state is shared by the handle and the running thread, so
 * either may finish first. spawn hands the new thread a heap-allocated copy of the shared pointer,
 * which start takes over; start names the thread, runs the body under catch_panic and records
 * whether it panicked. Destroying or move-assigning a handle detaches a thread not yet joined, and
 * join answers true only when the body did not panic.
 */
#include "webframe/thread.h"

#include <pthread.h>

#include <cerrno>
#include <mutex>

#include "webframe/panic.h"

namespace webframe {

struct Thread::State {
  pthread_t id{};
  bool running = false;  // neither joined nor detached
  bool panicked = false;
  ThreadOptions options;
  std::function<void()> body;
};

void* Thread::start(void* arg) {
  // Takes over the boxed shared pointer and frees the box; the state then lives as long as this
  // thread or any handle needs it.
  auto* state = static_cast<std::shared_ptr<Thread::State>*>(arg);
  std::shared_ptr<Thread::State> self = std::move(*state);
  delete state;
  if (!self->options.name.empty()) set_current_thread_name(self->options.name);
  self->panicked = !catch_panic(self->body);
  // Frees the body's captures as soon as it returns, not when the last handle goes.
  self->body = nullptr;
  return nullptr;
}

Thread::Thread(std::shared_ptr<State> state) : state_(std::move(state)) {}
Thread::Thread(Thread&&) noexcept = default;
Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    // The thread this handle held is detached before the handle takes over another one.
    detach();
    state_ = std::move(other.state_);
  }
  return *this;
}
Thread::~Thread() { detach(); }

ErrorOr<Thread> Thread::spawn(ThreadOptions options, std::function<void()> body) {
  auto state = std::make_shared<State>();
  state->options = std::move(options);
  state->body = std::move(body);

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (state->options.stack_size != 0) {
    int err = pthread_attr_setstacksize(&attr, state->options.stack_size);
    if (err != 0) {
      pthread_attr_destroy(&attr);
      return Error::from_errno(err);
    }
  }
  // The box is deleted here only when pthread_create fails; otherwise start deletes it.
  auto* arg = new std::shared_ptr<State>(state);
  int err = pthread_create(&state->id, &attr, start, arg);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    delete arg;
    return Error::from_errno(err);
  }
  state->running = true;
  return Thread(std::move(state));
}

bool Thread::join() {
  // For a thread already joined or detached the recorded outcome is returned; an empty, moved-from
  // handle answers false.
  if (!state_ || !state_->running) return state_ && !state_->panicked;
  pthread_join(state_->id, nullptr);
  state_->running = false;
  return !state_->panicked;
}

void Thread::detach() {
  if (!state_ || !state_->running) return;
  pthread_detach(state_->id);
  state_->running = false;
}

}  // namespace webframe

/*
 * Provides a windowing layer that the application core drives in tests instead of a native event
 * loop. It records what the core asks for: built windows, emitted events, exit requests and posted
 * main-thread jobs. FakeApp builds a real application against it and dispatches invocations as
 * FakeCall objects. Jobs stay queued until drain_main or FakeCall::wait runs them, unless inline
 * mode is on. FakeWindowing's mutex guards its own records and each FakeWindow has its own mutex,
 * so the fake never calls into the core while holding either one. A test adds windows before it
 * calls commands on them.
 */
#include "webframe/testing/fake_app.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "../src/app_core.h"
#include "../src/native_backend.h"

namespace webframe::testing {

// The fake windowing side. Its lock guards every record; it is never held
// while application code (handlers, jobs) runs.
class FakeWindowing : public Windowing, public detail::CoreAware {
 public:
  // The constructing thread is taken as the main thread for on_main_thread.
  FakeWindowing() : main_thread_(std::this_thread::get_id()) {}

  // A weak reference, so the fake does not keep the core alive. Each caller of core() must handle
  // null once the core is gone.
  void attach(std::weak_ptr<detail::AppCore> core) override { core_ = std::move(core); }
  std::shared_ptr<detail::AppCore> core() const { return core_.lock(); }

  bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }

  // When the loop has ended, the job is refused. In inline mode the job runs on the caller's
  // thread after the lock is released, so it may post or emit again without relocking the
  // non-recursive mutex.
  Status post(std::function<void()> job) override {
    {
      std::lock_guard lock(mutex_);
      if (loop_ended_) return Error(kLoopEnded);
      if (!inline_jobs_) {
        jobs_.push_back(std::move(job));
        jobs_changed_.notify_all();
        return {};
      }
    }
    job();
    return {};
  }

  // The payload is parsed into JSON when it is recorded. After the loop ends, emits are dropped
  // without an error.
  void emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    if (loop_ended_) return;
    emitted_.push_back({std::string(event), Json::parse(payload_json)});
  }

  // Only open windows match. A destroyed window's label is free to be reused.
  WindowHandle window(std::string_view label) const override {
    std::lock_guard lock(mutex_);
    for (const auto& window : windows_)
      if (window->label() == label && !window->destroyed()) return window;
    return nullptr;
  }

  std::vector<WindowHandle> windows() const override {
    std::lock_guard lock(mutex_);
    std::vector<WindowHandle> open;
    for (const auto& window : windows_)
      if (!window->destroyed()) open.push_back(window);
    return open;
  }

  ErrorOr<WindowHandle> build_window(const WindowRecipe& recipe) override {
    // window() takes the lock itself, so this check has to run before the locked block. An
    // injected build error is returned before the recipe is recorded.
    if (window(recipe.label)) return Error("a window labelled " + recipe.label + " already exists");
    {
      std::lock_guard lock(mutex_);
      if (build_error_) return Error(*build_error_);
      built_.push_back(recipe);
    }
    return std::static_pointer_cast<Window>(add(recipe));
  }

  Status request_exit(int code) override {
    {
      std::lock_guard lock(mutex_);
      if (loop_ended_) return Error(kLoopEnded);
    }
    // Like the real loop, the request reaches the handlers later, on the main
    // thread.
    return post([this, code] { deliver_exit_request(code); });
  }

  std::shared_ptr<FakeWindow> add(WindowRecipe recipe) {
    auto window = std::make_shared<FakeWindow>(this, std::move(recipe));
    window->set_url(asset_url(window->recipe().url));
    std::lock_guard lock(mutex_);
    windows_.push_back(window);
    return window;
  }

  // Lets a test inspect a window after it has been destroyed, which window() cannot do.
  FakeWindow* find_any(std::string_view label) const {
    std::lock_guard lock(mutex_);
    // The newest window of that label, destroyed or not.
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
      if ((*it)->label() == label) return it->get();
    return nullptr;
  }

  // Called after the window has released its own lock. Once no open window remains, an exit
  // request with no code is queued.
  void window_destroyed(const FakeWindow& window) {
    if (auto core = this->core()) core->events.drop_page(window.label());
    if (windows().empty()) (void)post([this] { deliver_exit_request(std::nullopt); });
  }

  // After the handler runs, the code is recorded as prevented or as a real exit, depending on what
  // the handler did to the event. Nothing is recorded if the core is gone.
  void deliver_exit_request(std::optional<int> code) {
    auto core = this->core();
    if (!core) return;
    RunEvent event = RunEvent::exit_requested(code);
    core->deliver_run_event(event, handler_);
    std::lock_guard lock(mutex_);
    (event.exit_prevented() ? prevented_ : exits_).push_back(code);
  }

  // Each job is popped under the lock and run without it. Jobs posted while a job runs are picked
  // up in the same call, and the loop returns only when the queue is empty. The return value is
  // the number of jobs run.
  size_t drain() {
    size_t ran = 0;
    for (;;) {
      std::function<void()> job;
      {
        std::lock_guard lock(mutex_);
        if (jobs_.empty()) return ran;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
      ++ran;
    }
  }

  // Wakes any thread waiting on jobs_changed_. The call responder uses it when an answer arrives.
  void notify() { jobs_changed_.notify_all(); }

  // Drops the jobs that never ran. They may hold the application, which
  // holds this queue; they are let go of outside the lock, since ending the
  // application comes back here.
  void discard_jobs() {
    // Declared before the guard, so it is destroyed after the guard releases the lock.
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(mutex_);
    dropped.swap(jobs_);
  }

  // The handler sees the exit event while the loop still counts as running. From then on, post and
  // request_exit fail with kLoopEnded and emit is ignored.
  void end_loop() {
    if (auto core = this->core()) {
      RunEvent exit = RunEvent::exit();
      core->deliver_run_event(exit, handler_);
    }
    std::lock_guard lock(mutex_);
    loop_ended_ = true;
    jobs_.clear();
  }

  // Mutable so that const readers can lock it.
  mutable std::mutex mutex_;
  std::condition_variable jobs_changed_;
  const std::thread::id main_thread_;
  std::weak_ptr<detail::AppCore> core_;
  std::vector<std::shared_ptr<FakeWindow>> windows_;
  std::deque<std::function<void()>> jobs_;
  std::vector<EmittedEvent> emitted_;
  std::vector<WindowRecipe> built_;
  std::vector<std::optional<int>> exits_;
  std::vector<std::optional<int>> prevented_;
  std::optional<std::string> build_error_;
  RunEventHandler handler_;
  // Switched by FakeApp::set_run_main_jobs_inline under mutex_.
  bool inline_jobs_ = false;
  bool loop_ended_ = false;
};

// ---- FakeWindow ----

FakeWindow::FakeWindow(FakeWindowing* owner, WindowRecipe recipe) : owner_(owner), recipe_(std::move(recipe)) {}

// Being destroyed takes precedence over an injected URL error.
ErrorOr<std::string> FakeWindow::url() const {
  std::lock_guard lock(mutex_);
  if (destroyed_) return Error(kWindowDestroyed);
  if (url_error_) return Error(*url_error_);
  return url_;
}

// The target is recorded before the core is consulted, even if the core later denies it. A denied
// navigation still returns success and leaves url_ unchanged. An allowed one drops the page's
// events before the URL changes. The lock is not held while the core is consulted.
Status FakeWindow::navigate(std::string_view url) {
  std::string target = asset_url(url);
  {
    std::lock_guard lock(mutex_);
    if (destroyed_) return Error(kWindowDestroyed);
    if (navigation_error_) return Error(*navigation_error_);
    navigations_.push_back(target);
  }
  auto core = owner_->core();
  if (core && core->consult_navigation(label(), target) == NavigationDecision::Deny) return {};
  if (core) core->events.drop_page(label());
  std::lock_guard lock(mutex_);
  url_ = target;
  return {};
}

Status FakeWindow::show() {
  std::lock_guard lock(mutex_);
  if (destroyed_) return Error(kWindowDestroyed);
  ++show_count_;
  return {};
}

Status FakeWindow::unminimize() {
  std::lock_guard lock(mutex_);
  if (destroyed_) return Error(kWindowDestroyed);
  minimized_ = false;
  return {};
}

Status FakeWindow::set_focus() {
  std::lock_guard lock(mutex_);
  if (destroyed_) return Error(kWindowDestroyed);
  ++focus_count_;
  return {};
}

// A second destroy returns an error. The owner is told only after the lock is released, because
// window_destroyed calls windows(), which locks this same window through destroyed().
Status FakeWindow::destroy() {
  {
    std::lock_guard lock(mutex_);
    if (destroyed_) return Error(kWindowDestroyed);
    destroyed_ = true;
  }
  owner_->window_destroyed(*this);
  return {};
}

ErrorOr<Theme> FakeWindow::theme() const {
  std::lock_guard lock(mutex_);
  if (destroyed_) return Error(kWindowDestroyed);
  // The theme is readable only after set_theme has given it a value.
  if (!theme_) return Error("the theme cannot be read");
  return *theme_;
}

// Both background setters share one injected failure.
Status FakeWindow::set_background_color(Color color) {
  std::lock_guard lock(mutex_);
  if (destroyed_) return Error(kWindowDestroyed);
  if (background_error_) return Error(*background_error_);
  background_ = color;
  return {};
}

Status FakeWindow::set_webview_background_color(Color color) {
  std::lock_guard lock(mutex_);
  if (destroyed_) return Error(kWindowDestroyed);
  if (background_error_) return Error(*background_error_);
  webview_background_ = color;
  return {};
}

// Sets the URL directly, without consulting the core or recording a navigation.
void FakeWindow::set_url(std::string url) {
  std::lock_guard lock(mutex_);
  url_ = std::move(url);
}
// Passing nullopt clears the injected failure; the same holds for the other fail_ setters.
void FakeWindow::fail_url(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  url_error_ = std::move(error);
}
void FakeWindow::set_theme(std::optional<Theme> theme) {
  std::lock_guard lock(mutex_);
  theme_ = theme;
}
void FakeWindow::fail_background(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  background_error_ = std::move(error);
}
void FakeWindow::fail_navigation(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  navigation_error_ = std::move(error);
}
void FakeWindow::set_minimized(bool minimized) {
  std::lock_guard lock(mutex_);
  minimized_ = minimized;
}
std::vector<std::string> FakeWindow::navigations() const {
  std::lock_guard lock(mutex_);
  return navigations_;
}
bool FakeWindow::destroyed() const {
  std::lock_guard lock(mutex_);
  return destroyed_;
}
bool FakeWindow::minimized() const {
  std::lock_guard lock(mutex_);
  return minimized_;
}
int FakeWindow::focus_count() const {
  std::lock_guard lock(mutex_);
  return focus_count_;
}
int FakeWindow::show_count() const {
  std::lock_guard lock(mutex_);
  return show_count_;
}
std::optional<Color> FakeWindow::background() const {
  std::lock_guard lock(mutex_);
  return background_;
}
std::optional<Color> FakeWindow::webview_background() const {
  std::lock_guard lock(mutex_);
  return webview_background_;
}

// ---- FakeCall ----

std::optional<Answer> FakeCall::answer() const {
  std::lock_guard lock(state_->mutex);
  return state_->answer;
}

// An answer may depend on a queued main-thread job, so queued jobs are drained between checks.
// After any job runs, the answer is checked again at once. Otherwise the wait lasts at most 5 ms,
// because post never signals this condition. For example, a 100 ms timeout with nothing queued
// gives about twenty short waits. A timeout of zero or less returns the current answer without
// draining.
std::optional<Answer> FakeCall::wait(int timeout_ms) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto done = answer()) return done;
    if (app_ && app_->drain_main() > 0) continue;
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5)),
                               [&] { return state_->answer.has_value(); });
  }
  return answer();
}

// ---- FakeApp ----

FakeApp::FakeApp(Unbuilt) : windowing_(std::make_shared<FakeWindowing>()) {}

// Panics on a build error; try_build returns the error instead.
FakeApp::FakeApp(Builder builder, AppContext context) : FakeApp(Unbuilt{}) {
  auto app = std::move(builder).TEST_build_with(std::move(context), windowing_);
  if (app.is_error()) panic("FakeApp: the application did not build: " + app.error().message());
  app_.emplace(app.release_value());
}

ErrorOr<std::unique_ptr<FakeApp>> FakeApp::try_build(Builder builder, AppContext context) {
  std::unique_ptr<FakeApp> fake(new FakeApp(Unbuilt{}));
  auto app = std::move(builder).TEST_build_with(std::move(context), fake->windowing_);
  if (app.is_error()) return app.release_error();
  fake->app_.emplace(app.release_value());
  return fake;
}

// The destructor body runs before app_ and windowing_ are destroyed, so queued jobs are released
// while the application still exists.
FakeApp::~FakeApp() { windowing_->discard_jobs(); }

AppContext FakeApp::default_context() {
  AppContext context;
  context.config.product_name = "Test";
  context.config.version = "1.0.0";
  context.config.identifier = "org.example.test";
  context.package.name = "Test";
  context.package.version = SemVer{1, 0, 0, {}, {}};
  context.package.short_name = "test";
  return context;
}

const AppHandle& FakeApp::handle() const { return app_->handle(); }

// Bypasses build_window, so the window is neither listed in built_windows nor checked for a
// duplicate label.
FakeWindow& FakeApp::add_window(std::string label, std::string url) {
  WindowRecipe recipe;
  recipe.label = std::move(label);
  recipe.url = std::move(url);
  return *windowing_->add(std::move(recipe));
}

FakeWindow* FakeApp::window(std::string_view label) const { return windowing_->find_any(label); }

std::shared_ptr<FakeCall> FakeApp::call(std::string command, Invocation::Body body, std::string_view label,
                                        std::optional<std::string> page_url) {
  auto call = std::shared_ptr<FakeCall>(new FakeCall());
  call->app_ = this;
  auto state = call->state_;
  auto windowing = windowing_;
  // Captures the shared state and the windowing, not the FakeCall, so an answer that arrives late
  // still has somewhere to land.
  Responder responder([state, windowing](Answer answer) {
    {
      std::lock_guard lock(state->mutex);
      state->answer = std::move(answer);
    }
    state->changed.notify_all();
    windowing->notify();
  });
  // find_any also sees destroyed windows, which gives a separate panic for an unknown label and
  // for a destroyed window.
  FakeWindow* window = windowing_->find_any(label);
  if (!window) panic("FakeApp::call: no window labelled " + std::string(label));
  WindowHandle handle = windowing_->window(label);
  if (!handle) panic("FakeApp::call: the window labelled " + std::string(label) + " is destroyed");
  // An explicit page_url overrides the window's current URL as the calling page.
  std::string url = page_url ? *page_url : window->url().value();
  Invocation invocation(std::move(command), std::move(body), handle, std::move(url), app_->handle(),
                        std::move(responder));
  // The answer may come later from a queued job; tests read it through FakeCall::wait or answer.
  windowing_->core()->dispatch(invocation);
  return call;
}

void FakeApp::set_run_event_handler(RunEventHandler handler) { windowing_->handler_ = std::move(handler); }

void FakeApp::end_loop() { windowing_->end_loop(); }

void FakeApp::set_run_main_jobs_inline(bool inline_jobs) {
  std::lock_guard lock(windowing_->mutex_);
  windowing_->inline_jobs_ = inline_jobs;
}

size_t FakeApp::drain_main() { return windowing_->drain(); }

// Passing nullopt lets builds succeed again.
void FakeApp::fail_builds(std::optional<std::string> error) {
  std::lock_guard lock(windowing_->mutex_);
  windowing_->build_error_ = std::move(error);
}

// Each accessor returns a copy taken under the windowing lock.
std::vector<EmittedEvent> FakeApp::emitted() const {
  std::lock_guard lock(windowing_->mutex_);
  return windowing_->emitted_;
}

std::vector<WindowRecipe> FakeApp::built_windows() const {
  std::lock_guard lock(windowing_->mutex_);
  return windowing_->built_;
}

std::vector<std::optional<int>> FakeApp::exit_requests() const {
  std::lock_guard lock(windowing_->mutex_);
  return windowing_->exits_;
}

std::vector<std::optional<int>> FakeApp::prevented_exit_requests() const {
  std::lock_guard lock(windowing_->mutex_);
  return windowing_->prevented_;
}

bool FakeApp::loop_ended() const {
  std::lock_guard lock(windowing_->mutex_);
  return windowing_->loop_ended_;
}

}  // namespace webframe::testing

// A test double of the windowing side: an application without a display.
//
// FakeApp builds a real application (state registry, plugins, command bridge,
// task runtime) over fake windows, so host logic is tested through the same
// `AppHandle` it gets in production. The fake records what the code under test
// asked of the windowing side: emits, navigations, window builds, destroys,
// exit requests.
//
// Main-thread rules: the thread that creates the FakeApp is its main thread.
// `run_on_main` jobs are queued and run by `drain_main()` (or at once when
// `set_run_main_jobs_inline(true)`); `on_main` from another thread waits for a
// drain. Exit requests (`AppHandle::exit`, the last window destroyed) are such
// jobs too: they reach the run-event handler on the next drain. Window methods
// run in place on any thread.
//
//   webframe::Builder builder;
//   builder.manage<Counter>().invoke_handler(dispatch);
//   webframe::testing::FakeApp app(std::move(builder));
//   app.add_window("main", "app://localhost/index.html");
//   auto call = app.call("get_count", {}, "main");
//   EXPECT_EQ(call->answer()->text, "0");
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "webframe/app_handle.h"
#include "webframe/builder.h"
#include "webframe/context.h"
#include "webframe/invocation.h"
#include "webframe/windowing.h"

namespace webframe::testing {

class FakeWindowing;

class FakeWindow : public Window {
 public:
  FakeWindow(FakeWindowing* owner, WindowRecipe recipe);

  const std::string& label() const override { return recipe_.label; }
  ErrorOr<std::string> url() const override;
  Status navigate(std::string_view url) override;
  Status show() override;
  Status unminimize() override;
  Status set_focus() override;
  Status destroy() override;
  ErrorOr<Theme> theme() const override;
  Status set_background_color(Color color) override;
  Status set_webview_background_color(Color color) override;

  // Knobs.
  void set_url(std::string url);
  // Makes `url()` fail with `error` (none: succeed again).
  void fail_url(std::optional<std::string> error);
  // Makes `theme()` fail when none.
  void set_theme(std::optional<Theme> theme);
  void fail_background(std::optional<std::string> error);
  // Makes `navigate()` fail with `error`, as a refusing toolkit would (none:
  // succeed again).
  void fail_navigation(std::optional<std::string> error);
  void set_minimized(bool minimized);

  // Records.
  const WindowRecipe& recipe() const { return recipe_; }
  std::vector<std::string> navigations() const;
  bool destroyed() const;
  bool minimized() const;
  int focus_count() const;
  int show_count() const;
  std::optional<Color> background() const;
  std::optional<Color> webview_background() const;

 private:
  FakeWindowing* owner_;
  const WindowRecipe recipe_;
  mutable std::mutex mutex_;
  std::string url_;
  std::optional<std::string> url_error_;
  std::optional<Theme> theme_ = Theme::Dark;
  std::optional<std::string> background_error_;
  std::optional<std::string> navigation_error_;
  std::vector<std::string> navigations_;
  bool destroyed_ = false;
  bool minimized_ = false;
  int focus_count_ = 0;
  int show_count_ = 0;
  std::optional<Color> background_;
  std::optional<Color> webview_background_;
};

struct EmittedEvent {
  std::string event;
  Json payload;
};

// One page call made through `FakeApp::call`.
class FakeCall {
 public:
  // The answer, when the call was answered.
  std::optional<Answer> answer() const;
  // Waits (up to `timeout_ms`) for the answer of a call answered from another
  // thread, draining main-thread jobs meanwhile.
  std::optional<Answer> wait(int timeout_ms = 5000) const;

 private:
  friend class FakeApp;
  friend class FakeWindowing;
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Answer> answer;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  class FakeApp* app_ = nullptr;
};

class FakeApp {
 public:
  // Builds `builder` over fake windows. A failing build is a test error and
  // panics; use `try_build` to test build failures.
  explicit FakeApp(Builder builder = {}, AppContext context = default_context());
  static ErrorOr<std::unique_ptr<FakeApp>> try_build(Builder builder, AppContext context = default_context());
  ~FakeApp();

  // A context with a product name, version 1.0.0, identifier
  // "org.example.test" and no assets.
  static AppContext default_context();

  const AppHandle& handle() const;

  // Adds an open window (as if the toolkit had built it).
  FakeWindow& add_window(std::string label, std::string url);
  // The fake window with this label (also destroyed ones), or null.
  FakeWindow* window(std::string_view label) const;

  // Makes the page in window `label` (at its current URL, or `page_url` when
  // given) call `command` with `body`, through the real command bridge:
  // access grant, framework commands, application handler, not-found answer.
  std::shared_ptr<FakeCall> call(std::string command, Invocation::Body body, std::string_view label = "main",
                                 std::optional<std::string> page_url = std::nullopt);

  // Receives run events as the application's handler would. Exit requests
  // that the handler does not prevent are recorded in `exit_requests`.
  void set_run_event_handler(RunEventHandler handler);
  // Delivers the final Exit event and ends the loop: afterwards
  // `run_on_main` and `exit` fail.
  void end_loop();

  // Main-thread jobs.
  void set_run_main_jobs_inline(bool inline_jobs);
  // Runs queued main-thread jobs (and those they queue) on this thread;
  // returns how many ran.
  size_t drain_main();

  // Makes the next window builds fail with `error` (none: succeed again).
  void fail_builds(std::optional<std::string> error);

  // Records.
  std::vector<EmittedEvent> emitted() const;
  std::vector<WindowRecipe> built_windows() const;
  // Exit requests that went through: nullopt = without code (last window closed).
  std::vector<std::optional<int>> exit_requests() const;
  // Exit requests that a receiver prevented.
  std::vector<std::optional<int>> prevented_exit_requests() const;
  bool loop_ended() const;

 private:
  struct Unbuilt {};
  explicit FakeApp(Unbuilt);
  std::shared_ptr<FakeWindowing> windowing_;
  std::optional<App> app_;
};

}  // namespace webframe::testing

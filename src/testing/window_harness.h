// The real-window test harness: a test program that opens an application
// with the real framework in a real window (Xvfb in CI), lets its page do
// the work, and judges what the page reports, check by check:
//
//   int run() {
//     if (!display_available()) return kSkippedExitCode;
//     webframe::Builder builder;
//     builder.invoke_handler([](const webframe::Invocation& call) {
//       expect(call.json()->value("ok", false), "the page did its work");
//       (void)call.app().exit(verdict());
//       return true;
//     });
//     builder.setup([](const webframe::AppHandle&) {
//       start_watchdog(std::chrono::seconds(60));
//       return webframe::Status{};
//     });
//     return run_window_app(std::move(builder), window_test_context({.url = page_url}));
//   }
//   int main() { return webframe::run_main(run); }
#pragma once

#include <chrono>
#include <string>

#include "webframe/builder.h"
#include "webframe/context.h"

namespace tavrin::testing {

// The exit code CTest reads as "skipped" (SKIP_RETURN_CODE).
inline constexpr int kSkippedExitCode = 77;

// True when a display can take windows; prints "no display: skipped" when
// not.
bool display_available();

// Prints "ok   <what>" or "FAIL <what>" and records a failure. Any thread.
void expect(bool condition, const std::string& what);
// 0 when every check held, 1 otherwise. Any thread.
int verdict();

// Ends the process with exit code 2, printing "FAIL <what> timed out", when
// it still runs after `limit`.
void start_watchdog(std::chrono::seconds limit, std::string what = "the window test");

struct WindowTestApp {
  std::string url;  // the main window's page
  std::string identifier = "app.tavrin.native-window-test";
  std::string title = "window test";
  std::string bridge_global = "__WINDOW_TEST_IPC__";
};
// A context with one window labelled "main" and nothing else: no assets, no
// policy, and a grant that lets pages from 127.0.0.1 subscribe to events.
webframe::AppContext window_test_context(const WindowTestApp& app);

// Builds the application and runs its event loop for the rest of the
// process; answers 1, after "FAIL build: <error>", when the build fails.
int run_window_app(webframe::Builder builder, webframe::AppContext context);

}  // namespace tavrin::testing

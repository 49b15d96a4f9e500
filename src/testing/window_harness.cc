/*
 * Test programs judge a real window through these helpers. expect() prints each check and records
 * failures in one process-wide list under a mutex, and verdict() turns that list into an exit
 * code. A detached watchdog thread ends a hung run.
 */
#include "testing/window_harness.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "webframe/access_grant.h"
#include "webframe/thread.h"

namespace tavrin::testing {
namespace {

struct Failures {
  std::mutex mutex;
  std::vector<std::string> what;  // guarded by mutex
};

// A function-local static, built on first use by whichever thread calls first.
Failures& failures() {
  static Failures instance;
  return instance;
}

}  // namespace

bool display_available() {
  // Only the variables are checked; no connection is attempted.
  if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) return true;
  std::puts("no display: skipped");
  return false;
}

void expect(bool condition, const std::string& what) {
  Failures& recorded = failures();
  // One lock for the line and the record: checks from the main thread and
  // from workers neither interleave their lines nor lose a failure.
  std::lock_guard lock(recorded.mutex);
  std::printf("%s %s\n", condition ? "ok  " : "FAIL", what.c_str());
  std::fflush(stdout);
  if (!condition) recorded.what.push_back(what);
}

int verdict() {
  Failures& recorded = failures();
  std::lock_guard lock(recorded.mutex);
  // Reads under the same lock as expect, so a check that a worker recorded before this call is
  // counted.
  return recorded.what.empty() ? 0 : 1;
}

void start_watchdog(std::chrono::seconds limit, std::string what) {
  MUST(webframe::Thread::spawn({"watchdog", 0}, [limit, what = std::move(what)] {
    std::this_thread::sleep_for(limit);
    std::printf("FAIL %s timed out\n", what.c_str());
    std::fflush(stdout);
    // _exit ends the process at once, without static destructors or exit handlers, so a stuck
    // event loop cannot keep it alive.
    _exit(2);
  })).detach();
}

webframe::AppContext window_test_context(const WindowTestApp& app) {
  webframe::AppContext context;
  context.config.product_name = "Tavrin";
  context.config.version = "0.0.0";
  context.config.identifier = app.identifier;
  context.config.bridge_global = app.bridge_global;
  webframe::WindowRecipe main;
  main.label = "main";
  main.url = app.url;
  main.title = app.title;
  context.config.windows = {main};
  context.package.name = "Tavrin";
  // Pages served from the loopback may subscribe to events.
  webframe::GrantEntry loopback_pages;
  // The pattern accepts any port on 127.0.0.1. The grant covers only the window labelled main, and
  // only the event listen and unlisten commands.
  loopback_pages.remote = MUST(webframe::UrlPattern::parse("http://127.0.0.1:*/*"));
  loopback_pages.window_patterns = {"main"};
  for (const char* command : {"plugin:event|listen", "plugin:event|unlisten"})
    context.grant.allowed[command] = {loopback_pages};
  return context;
}

int run_window_app(webframe::Builder builder, webframe::AppContext context) {
  auto app = std::move(builder).build(std::move(context));
  if (app.is_error()) {
    std::printf("FAIL build: %s\n", app.error().message().c_str());
    return 1;
  }
  app.value().run([](const webframe::AppHandle&, webframe::RunEvent&) {});
}

}  // namespace tavrin::testing

#include "window/self_heal.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "state/app_state.h"
#include "storage/host_log.h"
#include "window/main_window.h"

namespace tavrin {
namespace {

// Picks the URL and builds, both on the main thread: the navigation guard
// judges the new window's first load there too, so reading the endpoint in
// the same turn keeps the guard from refusing the rebuild's own page.
webframe::ErrorOr<webframe::WindowHandle> rebuild_main_window(const webframe::AppHandle& app) {
  auto built = app.on_main([&app] {
    std::string url = main_window_url(app.state<ManagedOrigin>());
    return app.build_window(main_window_recipe(std::move(url)));
  });
  if (built.is_error()) return built.release_error();
  return built.release_value();
}

[[noreturn]] void exit_now(const webframe::AppHandle& app, int code) {
  app.cleanup_before_exit();
  std::fflush(nullptr);
  _exit(code);
}

}  // namespace

void self_heal_main_window(const webframe::AppHandle& app, SelfHealDelays delays) {
  std::this_thread::sleep_for(delays.boot_signal);
  if (app.state<FrontendBooted>().get()) return;
  host_log(kSelfHealStartLine);

  HealInFlight& in_flight = app.state<HealInFlight>();
  in_flight.set(true);
  if (webframe::WindowHandle old = get_main_window(app)) {
    (void)old->destroy();
    std::this_thread::sleep_for(delays.after_destroy);
  }

  auto window = rebuild_main_window(app);
  if (window.is_error()) {
    host_log(kSelfHealFailedPrefix + window.error().message());
    in_flight.set(false);
    // Carries a code, so the run-event handler lets it through and cleans up.
    if (app.exit(1).is_error()) exit_now(app, 1);
    return;
  }
  apply_theme_background(window.value());
  host_log(kSelfHealDoneLine);
  in_flight.set(false);
}

}  // namespace tavrin

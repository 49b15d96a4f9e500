#include "setup_host.h"

#include "app_state.h"
#include "backend_launcher.h"
#include "integration_switch.h"
#include "self_heal.h"
#include "webframe/thread.h"

namespace tavrin {

// Starts the backend launcher and the main-window self-heal loop on detached threads. If the
// integration is enabled, it then starts the integration. It returns success without waiting for
// any of them.
webframe::Status setup_host(const webframe::AppHandle& app, LaunchConfig config) {
  webframe::Thread launcher =
      MUST(webframe::Thread::spawn({}, [app, config = std::move(config)] { launch_sidecar(app, config); }));
  launcher.detach();
  webframe::Thread watcher = MUST(webframe::Thread::spawn({}, [app] { self_heal_main_window(app); }));
  watcher.detach();
  // A failed broker start or discovery-file write is logged, not returned.
  if (app.state<IntegrationHost>().enabled.get()) start_integration_at_startup(app);
  return {};
}

}  // namespace tavrin

#include "startup/setup_host.h"

#include "integration_broker/integration_switch.h"
#include "state/app_state.h"
#include "supervision/backend_launcher.h"
#include "webframe/thread.h"
#include "window/self_heal.h"

namespace tavrin {

webframe::Status setup_host(const webframe::AppHandle& app, LaunchConfig config) {
  // With the integration on since start-up, its discovery file needs the
  // backend's port, which the launcher learns only later.
  LaunchEvents events{.endpoint_stored = [app] { write_discovery_file_for_startup(app); }};
  // Neither thread is joined, and neither needs to be: each holds the
  // application it uses, and the host ends with _exit after its exit
  // handling, so no static object is torn down under them. That handling
  // stops the backend first: a launcher still at work then starts none, and
  // the threads that serve a backend end before it returns.
  webframe::Thread launcher = MUST(webframe::Thread::spawn(
      {}, [app, config = std::move(config), events = std::move(events)] { launch_sidecar(app, config, events); }));
  launcher.detach();
  webframe::Thread watcher = MUST(webframe::Thread::spawn({}, [app] { self_heal_main_window(app); }));
  watcher.detach();
  // A failed broker start or discovery-file write is logged, not returned.
  if (app.state<IntegrationHost>().enabled.get()) start_integration_at_startup(app);
  return {};
}

}  // namespace tavrin

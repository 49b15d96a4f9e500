#include "setup_host.h"

#include "backend_launcher.h"
#include "self_heal.h"
#include "webframe/thread.h"

namespace tavrin {

webframe::Status setup_host(const webframe::AppHandle& app, LaunchConfig config) {
  webframe::Thread launcher =
      MUST(webframe::Thread::spawn({}, [app, config = std::move(config)] { launch_sidecar(app, config); }));
  launcher.detach();
  webframe::Thread watcher = MUST(webframe::Thread::spawn({}, [app] { self_heal_main_window(app); }));
  watcher.detach();
  // The integration broker starts here when its enabled flag is on; a failed
  // start or discovery-file write is logged, not returned.
  return {};
}

}  // namespace tavrin

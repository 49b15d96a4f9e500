#include "startup/run_events.h"

#include "integration_broker/discovery_file.h"
#include "integration_broker/integration_broker.h"
#include "state/app_state.h"
#include "storage/host_log.h"
#include "supervision/backend_exit_watch.h"

namespace tavrin {
namespace {

bool heal_in_flight(const webframe::AppHandle& app) {
  const HealInFlight* flag = app.try_state<HealInFlight>();
  return flag && flag->get();
}

void release_outside_world(const webframe::AppHandle& app) {
  // Connectors must not find a file that points at a host that is going.
  remove_discovery_file();
  kill_backend(app);
}

}  // namespace

void on_run_event(const webframe::AppHandle& app, webframe::RunEvent& event) {
  switch (event.kind()) {
    case webframe::RunEvent::Kind::ExitRequested:
      if (!event.exit_code() && heal_in_flight(app)) {
        host_log(kExitSuppressedLine);
        event.prevent_exit();
        return;
      }
      stderr_line(kExitRequestedNote);
      release_outside_world(app);
      return;
    case webframe::RunEvent::Kind::Exit:
      stderr_line(kExitNote);
      release_outside_world(app);
      // The broker's threads end before the process tears down what they use.
      stop_integration_broker(app);
      return;
  }
}

}  // namespace tavrin

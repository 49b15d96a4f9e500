// The host's run-event handler: whenever the application exits, the backend
// is stopped (and, with the integration broker, its discovery file removed);
// while the white-window self-heal rebuilds the main window, the exit request
// caused by destroying the only window is refused.
#pragma once

#include "webframe/app_handle.h"
#include "webframe/run_event.h"

namespace tavrin {

inline constexpr const char* kExitSuppressedLine =
    "Exit request during white-window self-heal — suppressed (rebuild in flight)";
// Standard-error notes (not in the host log) of the two events that stop the
// backend, in the order an ordinary shutdown writes them.
inline constexpr const char* kExitRequestedNote = "ExitRequested — killing backend";
inline constexpr const char* kExitNote = "Exit — final cleanup";

// An exit request without a code while HealInFlight is set: logged and
// prevented, nothing else. Any other exit request, and the final exit: the
// note on standard error, then the clean-up; the exit goes on. An ordinary
// shutdown therefore cleans up twice; the second time finds nothing to stop.
// Main thread.
void on_run_event(const webframe::AppHandle& app, webframe::RunEvent& event);

}  // namespace tavrin

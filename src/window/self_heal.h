// The white-window self-heal: when the boot page has not signalled
// (`frontend_booted`) some seconds after start-up, the webview is taken to be
// stuck on an empty page, and the main window is destroyed and built again,
// once per process.
#pragma once

#include <chrono>

#include "webframe/app_handle.h"

namespace tavrin {

inline constexpr const char* kSelfHealStartLine =
    "Frontend did not signal boot within 10s — recreating main window (white-window self-heal)";
inline constexpr const char* kSelfHealDoneLine = "Main window recreated after white-window self-heal";
inline constexpr const char* kSelfHealFailedPrefix = "Failed to recreate main window: ";

struct SelfHealDelays {
  // How long the boot page has to signal.
  std::chrono::milliseconds boot_signal{10'000};
  // Pause between destroying the old window and building the new one.
  std::chrono::milliseconds after_destroy{300};
};

// The watcher thread's body: waits, then rebuilds the main window unless the
// boot page signalled. While it rebuilds, HealInFlight is true, which keeps
// the exit request caused by destroying the only window from ending the
// application (run_events.h). The new window opens on the backend's origin
// when an endpoint is stored at the moment it is built, else on the boot
// page. A failed build logs and asks to exit with code 1; when the loop no
// longer takes requests, the process ends at once with code 1 after the
// pre-exit clean-up.
void self_heal_main_window(const webframe::AppHandle& app, SelfHealDelays delays = {});

}  // namespace tavrin

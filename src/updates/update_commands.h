// The update commands: the page asks whether a newer version exists and
// installs a signed native update. All three run as tasks and answer only a
// page on the managed origin.
//
//   check_for_update {language?}    -> {version, url, notes} | null
//       the simple version manifest (update_manifest.h); never an error
//       beyond the guard's.
//   check_native_update {language?} -> {version, notes} | null
//       asks the updater plugin; keeps an update it finds in PendingUpdate
//       (a check that finds none empties it). TAVRIN_UPDATER_URL, read anew
//       on every call, replaces the updater's endpoints by one https address.
//   install_native_update {}        -> (no answer: the host ends) | error
//       takes the pending update, downloads it with progress events
//       ("update-download-progress" {downloaded, total} per MiB and at the
//       announced total, "update-download-finished" null), has it verified
//       and installed: the backend is stopped, the installer starts and the
//       host ends with exit code 0.
#pragma once

#include <string_view>
#include <vector>

#include "commands/command_table.h"
#include "webframe/app_handle.h"

namespace tavrin {

inline constexpr const char* kUpdaterUrlVariable = "TAVRIN_UPDATER_URL";
inline constexpr std::string_view kNoPendingUpdate = "no pending update — call check_native_update first";
inline constexpr std::string_view kPoisonedPendingUpdate = "poisoned lock: another task failed inside";
inline constexpr std::string_view kStoppingBackendForUpdate = "Updater about to install — stopping backend";

std::vector<Command> update_commands();

// The updater's before-exit action: logs kStoppingBackendForUpdate and stops
// the backend (kill_backend), returning once it has ended. The integration
// discovery file stays.
void stop_backend_before_install(const webframe::AppHandle& app);

}  // namespace tavrin

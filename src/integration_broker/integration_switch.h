// The integration switch: arming the broker (listener, new token, token
// hand-over to the backend, discovery file, saved setting) and disarming it.
//
// Switches run one at a time, together with the start-up write of the
// discovery file, so each leaves the token, the backend's copy, the file and
// the stored setting consistent:
//
//   situation                          token  file       enabled    stored
//   after a switch-on                  new    written    true       true
//   after a switch-off                 none   removed    false      false
//   switch-on failed at the hand-over  none   unchanged  unchanged  unchanged
//   switch-on failed later             none   removed    unchanged  unchanged
//   (the broker failing to start changes nothing at all)
//
// "Later" includes saving the setting: an integration armed while the stored
// setting and the switch still read off would be a surprise to the user, so
// that failure is rolled back like the others (the backend forgets the token,
// the file goes, the token goes).
//
// The listener is never stopped: after a switch-off every request gets 401,
// and the next switch-on reuses the port.
#pragma once

#include <memory>

#include "integration_broker/integration_status.h"
#include "storage/credential_store.h"
#include "webframe/app_handle.h"
#include "webframe/status.h"

namespace tavrin {

// Switches the integration on (a new token every time, also when it is on
// already) or off, and answers the status afterwards, or the failing step's
// error text. Saves the setting in the desktop's Secret Service. Blocking:
// runs on a blocking worker.
webframe::ErrorOr<IntegrationStatus> apply_integration_enabled(const webframe::AppHandle& app, bool enabled);

// Start-up with the setting on (the set-up hook): starts the broker with the
// start-up token and writes the discovery file when the backend's port is
// known already. Failures are logged as "Integration broker launch failed: {e}".
void start_integration_at_startup(const webframe::AppHandle& app);

// Called once the backend's endpoint is stored: with the setting on, writes
// the discovery file for the start-up token, which could not be written
// before the backend's port was known. Nothing when the integration is off
// or was disarmed meanwhile. Failures are logged like the start-up's.
void write_discovery_file_for_startup(const webframe::AppHandle& app);

// Tests: the store later switches save to (null: the Secret Service again).
void TEST_set_integration_setting_store(std::shared_ptr<CredentialStore> store);

}  // namespace tavrin

#include "integration_broker/integration_switch.h"

#include <mutex>

#include "base/uuid.h"
#include "integration_broker/discovery_file.h"
#include "integration_broker/integration_broker.h"
#include "integration_broker/integration_setting.h"
#include "integration_broker/token_handover.h"
#include "storage/host_log.h"

namespace tavrin {
namespace {

using webframe::AppHandle;
using webframe::Error;
using webframe::Status;

// One switch (or start-up write of the discovery file) at a time. Leaked:
// a worker may still hold it while the process exits.
std::mutex& switch_mutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

// Where switches save the setting. Leaked like the mutex.
struct SettingStore {
  std::mutex mutex;
  std::shared_ptr<CredentialStore> replacement;
};
SettingStore& setting_store_slot() {
  static auto* slot = new SettingStore;
  return *slot;
}

webframe::Status save_setting(bool enabled) {
  std::shared_ptr<CredentialStore> store;
  {
    SettingStore& slot = setting_store_slot();
    std::lock_guard lock(slot.mutex);
    store = slot.replacement;
  }
  if (!store) store = make_secret_service_store();
  return save_integration_enabled(*store, enabled);
}

// Replaces the token; false when the lock is poisoned.
bool set_token(IntegrationHost& host, std::optional<std::string> token) {
  auto fields = host.fields.lock();
  if (!fields) return false;
  (*fields)->token = std::move(token);
  return true;
}

// Undoes a switch-on whose token already reached the backend and maybe the
// discovery file.
void withdraw_token(const AppHandle& app) {
  (void)sync_integration_token(app, std::nullopt);
  remove_discovery_file();
  set_token(app.state<IntegrationHost>(), std::nullopt);
}

Status arm_integration(const AppHandle& app) {
  IntegrationHost& host = app.state<IntegrationHost>();
  TRY(start_integration_broker(app));
  std::string token = new_uuid_v4();
  if (!set_token(host, token)) return Error("integration state unavailable");

  if (auto handed_over = sync_integration_token(app, token); handed_over.is_error()) {
    set_token(host, std::nullopt);
    return handed_over;
  }
  if (auto written = write_discovery_file(app); written.is_error()) {
    withdraw_token(app);
    return written;
  }
  if (auto saved = save_setting(true); saved.is_error()) {
    withdraw_token(app);
    return saved;
  }
  host.enabled.set(true);
  return {};
}

Status disarm_integration(const AppHandle& app) {
  IntegrationHost& host = app.state<IntegrationHost>();
  host.enabled.set(false);
  set_token(host, std::nullopt);
  remove_discovery_file();
  if (auto handed_over = sync_integration_token(app, std::nullopt); handed_over.is_error())
    host_log("Integration disarm request failed: " + handed_over.error().message());
  return save_setting(false);
}

void log_launch_failure(const Error& error) { host_log("Integration broker launch failed: " + error.message()); }

}  // namespace

webframe::ErrorOr<IntegrationStatus> apply_integration_enabled(const AppHandle& app, bool enabled) {
  std::lock_guard serial(switch_mutex());
  TRY(enabled ? arm_integration(app) : disarm_integration(app));
  return read_integration_status(app.state<IntegrationHost>());
}

void start_integration_at_startup(const AppHandle& app) {
  std::lock_guard serial(switch_mutex());
  if (auto started = start_integration_broker(app); started.is_error()) return log_launch_failure(started.error());
  // Before the backend's handshake the file cannot be written yet;
  // write_discovery_file_for_startup does it when the port arrives.
  if (!backend_endpoint(app)) return;
  if (auto written = write_discovery_file(app); written.is_error()) log_launch_failure(written.error());
}

void write_discovery_file_for_startup(const AppHandle& app) {
  IntegrationHost* host = app.try_state<IntegrationHost>();
  if (!host) return;
  std::lock_guard serial(switch_mutex());
  // The broker holds a token and listens: the discovery file can be written.
  if (!read_integration_status(*host).running) return;
  if (auto written = write_discovery_file(app); written.is_error()) log_launch_failure(written.error());
}

void TEST_set_integration_setting_store(std::shared_ptr<CredentialStore> store) {
  SettingStore& slot = setting_store_slot();
  std::lock_guard lock(slot.mutex);
  slot.replacement = std::move(store);
}

}  // namespace tavrin

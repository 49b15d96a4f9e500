#include "integration_broker/discovery_file.h"

#include <unistd.h>

#include <mutex>

#include "base/owner_only_file.h"
#include "storage/data_dir.h"

namespace tavrin {
namespace {

using webframe::Error;

constexpr int kDiscoveryLayoutVersion = 1;

// The record the file holds.
struct IntegrationDiscovery {
  std::string app_version;
  uint16_t backend_port = 0;
  uint16_t broker_port = 0;
  std::string token;
};

// The file's text: two-space indented JSON, members in the order the header
// shows, no line break after the closing brace.
std::string discovery_file_text(const IntegrationDiscovery& record) {
  nlohmann::ordered_json json;
  json["version"] = kDiscoveryLayoutVersion;
  json["app_version"] = record.app_version;
  json["backend_port"] = record.backend_port;
  json["broker_port"] = record.broker_port;
  json["token"] = record.token;
  return json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Writes and removals of the file, one at a time, so that an overlapping
// removal cannot leave half a record behind. Leaked: exit-time callers must
// never find it destroyed.
std::mutex& file_mutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

}  // namespace

std::filesystem::path discovery_file_path() { return data_dir() / kDiscoveryFileName; }

std::optional<BackendEndpoint> backend_endpoint(const webframe::AppHandle& app) {
  auto endpoint = app.state<ManagedOrigin>().endpoint->lock();
  if (!endpoint) return std::nullopt;
  return **endpoint;
}

webframe::Status write_discovery_file(const webframe::AppHandle& app) {
  IntegrationDiscovery record;
  {
    auto fields = app.state<IntegrationHost>().fields.lock();
    if (!fields) return Error("integration state unavailable");
    if (!(*fields)->token) return Error("no integration token");
    record.token = *(*fields)->token;
    if (!(*fields)->running) return Error("integration broker not running");
    record.broker_port = (*fields)->port;
  }
  auto endpoint = backend_endpoint(app);
  if (!endpoint) return Error("The backend endpoint is not available yet.");
  record.backend_port = endpoint->port;
  record.app_version = app.context().config.version.value_or("unknown");

  std::filesystem::path path = discovery_file_path();
  std::error_code created;
  std::filesystem::create_directories(path.parent_path(), created);
  if (created) return Error("could not create the data directory: " + created.message());

  std::string text = discovery_file_text(record);
  std::lock_guard lock(file_mutex());
  // Assistants read the file whenever they start: swapped in whole, so none
  // reads it half written. The new file is owner-only whatever rights an
  // older run's file had; the token is a secret.
  auto written = write_owner_only_file(path, text, {.mode = FileWrite::Mode::Swap});
  if (written.is_error()) return Error("could not write the discovery file: " + written.error().message());
  return {};
}

void remove_discovery_file() {
  std::lock_guard lock(file_mutex());
  ::unlink(discovery_file_path().c_str());
}

}  // namespace tavrin

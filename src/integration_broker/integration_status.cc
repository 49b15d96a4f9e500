#include "integration_broker/integration_status.h"

namespace tavrin {

IntegrationStatus read_integration_status(IntegrationHost& host) {
  bool running = false;
  if (auto fields = host.fields.lock()) running = (*fields)->token.has_value() && (*fields)->server != nullptr;
  return {host.enabled.get(), running};
}

webframe::Json integration_status_json(const IntegrationStatus& status) {
  // Sorted keys give the promised order: enabled, running.
  return webframe::Json{{"enabled", status.enabled}, {"running", status.running}};
}

}  // namespace tavrin

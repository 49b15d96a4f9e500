// The integration's state as the settings page sees it.
#pragma once

#include "state/app_state.h"
#include "webframe/json.h"

namespace tavrin {

struct IntegrationStatus {
  // The user's choice as last applied in this run.
  bool enabled = false;
  // The broker was started and holds a token: a request with that token
  // would be served.
  bool running = false;
  friend bool operator==(const IntegrationStatus&, const IntegrationStatus&) = default;
};

// `running` is computed under the broker's lock (false when poisoned);
// `enabled` is read outside it.
IntegrationStatus read_integration_status(IntegrationHost& host);

// {"enabled":bool,"running":bool}, in this order.
webframe::Json integration_status_json(const IntegrationStatus& status);

}  // namespace tavrin

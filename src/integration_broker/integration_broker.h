// The integration broker: a local HTTP service through which AI assistants on
// the same machine ask the running application to open a document.
//
// It listens on 127.0.0.1 at a port the system picks. Once started, the
// listener stays for the rest of the process: switching the integration off
// only takes the token away (every request then gets 401), and switching it
// on again reuses the same port.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "integration_broker/broker_routes.h"
#include "state/app_state.h"
#include "webframe/app_handle.h"
#include "webframe/status.h"

namespace tavrin {

// Starts the broker unless it runs already, and answers its port. The first
// successful start stores the server, its port and the running flag in
// `IntegrationHost` and logs "Integration broker listening on 127.0.0.1:<port>";
// later calls answer that port and do nothing else. Fails with
// "integration state unavailable" (poisoned lock) or
// "the integration broker could not bind: {e}", leaving the state unchanged
// so that a later call tries again. Holds IntegrationHost's lock throughout,
// so two concurrent starts cannot make two servers. Any thread.
webframe::ErrorOr<uint16_t> start_integration_broker(const webframe::AppHandle& app);

// The body of the serving thread: answers the server's requests one at a
// time, in arrival order, and logs "broker <method> <path> -> <status>" for
// each (" (client gone)" appended when the answer could not be sent). Returns
// when the server stops.
void serve_integration_requests(std::string app_version, BrokerCallbacks callbacks,
                                std::shared_ptr<IntegrationServer> server);

// The serving thread's callbacks for `app`: the current token of its
// IntegrationHost, and request_open_document.
BrokerCallbacks broker_callbacks(const webframe::AppHandle& app);

// Stops a started broker's threads and waits for them: at the process's final
// exit, so that no broker thread runs on while the process tears down what it
// uses. The state keeps showing the broker as started. Not on the serving
// thread.
void stop_integration_broker(const webframe::AppHandle& app);

}  // namespace tavrin

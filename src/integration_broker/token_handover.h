// Hands the integration token to the backend, which must know it to serve
// the assistants' connectors: POST /api/integration/token with
// {"token":"<token>"} after a switch-on, {"token":null} after a switch-off.
// (At start-up the backend gets the token in its environment instead.)
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "webframe/app_handle.h"
#include "webframe/status.h"

namespace tavrin {

// The time limit of the whole request.
inline constexpr std::chrono::milliseconds kTokenHandoverTimeout{5000};

// One attempt, blocking (never on the main thread), no proxy of any kind.
// Fails with "The backend endpoint is not available yet." (no request made),
// "The backend could not be reached to update the integration token." (no
// status line within the time limit) or "The backend rejected the
// integration token update (<code> <reason>)." for a status outside 200-299.
webframe::Status sync_integration_token(const webframe::AppHandle& app, const std::optional<std::string>& token);

// Tests: the time limit of later hand-overs (none: kTokenHandoverTimeout).
void TEST_set_token_handover_timeout(std::optional<std::chrono::milliseconds> timeout);

}  // namespace tavrin

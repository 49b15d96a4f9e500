// Waiting until the backend answers, then moving the main window to the
// backend's origin.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "webframe/app_handle.h"
#include "webframe/status.h"

namespace tavrin {

// How the backend is probed. The defaults are the product's: 360 attempts,
// 500 ms apart, each limited to 2 s.
struct ReadinessSettings {
  int attempts = 360;
  std::chrono::milliseconds pause{500};
  std::chrono::milliseconds request_timeout{2000};
};

// Starts `await_backend_ready` on a new thread and returns at once. Fails
// only when the thread cannot be started.
webframe::Status spawn_readiness_thread(const webframe::AppHandle& app, std::string api_token, std::string launch_id,
                                        uint16_t port, ReadinessSettings settings = {});

// Probes the backend; when it answers, marks it ready, navigates the main
// window (if there is one) to http://127.0.0.1:<port> and emits
// `backend-ready`. Otherwise, or when the navigation is refused, emits
// `backend-failed`. The backend itself is left alone either way.
void await_backend_ready(const webframe::AppHandle& app, const std::string& api_token, const std::string& launch_id,
                         uint16_t port, const ReadinessSettings& settings);

// GET http://127.0.0.1:<port>/api/readiness with the two token headers, no
// proxy, until a 2xx answer (true) or `settings.attempts` attempts failed
// (false), pausing after every failed attempt.
bool probe_backend_readiness(uint16_t port, std::string_view api_token, std::string_view launch_id,
                             const ReadinessSettings& settings);

// Emits `backend-ready` with the bare port number as payload.
void emit_backend_ready(const webframe::AppHandle& app, uint16_t port);

}  // namespace tavrin

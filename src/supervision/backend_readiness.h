// Waiting until the backend answers, then moving the main window to the
// backend's origin.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/stoppable_threads.h"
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

// Starts `await_backend_ready` on a new thread of `SidecarChild`'s threads
// and returns at once; starts nothing once `kill_backend` ran. Fails only
// when the thread cannot be started.
webframe::Status spawn_readiness_thread(const webframe::AppHandle& app, std::string api_token, std::string launch_id,
                                        uint16_t port, ReadinessSettings settings = {});

// Probes the backend. When it answers, marks it ready, then has the main
// thread navigate the main window (if there is one) to
// http://127.0.0.1:<port> and emit `backend-ready`, or, when the navigation
// is refused, mark the backend not ready again and emit `backend-failed`;
// that job is queued and not waited for, so this never waits for the main
// thread. When the backend does not answer, emits `backend-failed`; when
// `kill_backend` stops `SidecarChild`'s threads meanwhile, ends silently. The
// backend itself is left alone either way.
void await_backend_ready(const webframe::AppHandle& app, const std::string& api_token, const std::string& launch_id,
                         uint16_t port, const ReadinessSettings& settings);

// GET http://127.0.0.1:<port>/api/readiness with the two token headers, no
// proxy, until a 2xx answer (true) or `settings.attempts` attempts failed
// (false), pausing after every failed attempt. Gives up (false) as soon as
// `threads` are asked to stop.
bool probe_backend_readiness(uint16_t port, std::string_view api_token, std::string_view launch_id,
                             const ReadinessSettings& settings, const StoppableThreads& threads);

// Emits `backend-ready` with the bare port number as payload.
void emit_backend_ready(const webframe::AppHandle& app, uint16_t port);

}  // namespace tavrin

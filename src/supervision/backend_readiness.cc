#include "supervision/backend_readiness.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "state/app_state.h"
#include "storage/host_log.h"
#include "window/main_window.h"

namespace tavrin {
namespace {

size_t discard_body(char*, size_t size, size_t count, void*) { return size * count; }

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The probe client: blocking, no proxy (system proxy settings would route
// 127.0.0.1 elsewhere), a time limit per request. Null when it cannot be
// built.
std::unique_ptr<CURL, CurlDeleter> readiness_client(const std::string& url, curl_slist* headers,
                                                    std::chrono::milliseconds timeout) {
  static std::once_flag global_init;
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl || !headers) return nullptr;
  bool ok = curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str()) == CURLE_OK &&
            curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers) == CURLE_OK &&
            curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*") == CURLE_OK &&
            curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count())) == CURLE_OK &&
            // Threads other than this one own the process's signals.
            curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, discard_body) == CURLE_OK;
  if (!ok) return nullptr;
  return curl;
}

// On the main thread, where the window lives.
void move_main_window_to_backend(const webframe::AppHandle& app, uint16_t port) {
  if (auto window = get_main_window(app)) {
    apply_theme_background(window);
    auto navigated = window->navigate(backend_origin_url(port));
    if (navigated.is_error()) {
      host_log("Failed to navigate to managed origin: " + navigated.error().message());
      // The page is told the start failed; it must not then find the backend
      // ready.
      app.state<BackendReady>().set(false);
      app.emit("backend-failed", nullptr);
      return;
    }
  }
  emit_backend_ready(app, port);
}

}  // namespace

bool probe_backend_readiness(uint16_t port, std::string_view api_token, std::string_view launch_id,
                             const ReadinessSettings& settings, const StoppableThreads& threads) {
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/api/readiness";
  std::unique_ptr<curl_slist, CurlDeleter> headers(
      curl_slist_append(nullptr, ("X-Tavrin-Token: " + std::string(api_token)).c_str()));
  // On failure the list stays as it was and is freed with `headers`.
  if (headers && !curl_slist_append(headers.get(), ("X-Tavrin-Launch-Id: " + std::string(launch_id)).c_str()))
    return false;
  auto curl = readiness_client(url, headers.get(), settings.request_timeout);
  if (!curl) return false;
  for (int attempt = 0; attempt < settings.attempts; ++attempt) {
    long status = 0;
    if (curl_easy_perform(curl.get()) == CURLE_OK &&
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status >= 200 &&
        status <= 299)
      return true;
    if (threads.wait_for_stop(settings.pause)) return false;
  }
  return false;
}

void emit_backend_ready(const webframe::AppHandle& app, uint16_t port) { app.emit("backend-ready", port); }

void await_backend_ready(const webframe::AppHandle& app, const std::string& api_token, const std::string& launch_id,
                         uint16_t port, const ReadinessSettings& settings) {
  const std::string port_text = std::to_string(port);
  const StoppableThreads& threads = app.state<SidecarChild>().threads;
  if (!probe_backend_readiness(port, api_token, launch_id, settings, threads)) {
    // The host stopped the backend: there is nothing left to tell.
    if (threads.stop_requested()) return;
    auto budget = std::chrono::duration_cast<std::chrono::seconds>(settings.pause * settings.attempts);
    host_log("Backend failed to become ready within " + std::to_string(budget.count()) + "s on port " + port_text +
             " — see sidecar-stderr.log");
    app.emit("backend-failed", nullptr);
    return;
  }
  host_log("Backend ready on port " + port_text);
  // Ready before the page hears of it, so a page that asks right away is told
  // the truth.
  app.state<BackendReady>().set(true);
  // Queued, not waited for: `kill_backend` waits for this thread, and runs on
  // the main thread when the host exits. A job still queued when the loop
  // ends is dropped with the window it was for.
  (void)app.run_on_main([app, port] { move_main_window_to_backend(app, port); });
}

webframe::Status spawn_readiness_thread(const webframe::AppHandle& app, std::string api_token, std::string launch_id,
                                        uint16_t port, ReadinessSettings settings) {
  return app.state<SidecarChild>().threads.spawn(
      [app, api_token = std::move(api_token), launch_id = std::move(launch_id), port, settings] {
        await_backend_ready(app, api_token, launch_id, port, settings);
      });
}

}  // namespace tavrin

#include "integration_broker/token_handover.h"

#include <curl/curl.h>

#include <atomic>
#include <mutex>

#include "integration_broker/discovery_file.h"
#include "state/app_state.h"
#include "webframe/http_client.h"

namespace tavrin {
namespace {

using webframe::Error;

std::atomic<long long> g_timeout_ms{kTokenHandoverTimeout.count()};

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The body is never looked at: refusing it ends the transfer as soon as the
// status and headers are in.
size_t refuse_body(char*, size_t, size_t, void*) { return 0; }

struct CurlHandle {
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  ~CurlHandle() {
    curl_slist_free_all(headers);
    if (curl) curl_easy_cleanup(curl);
  }
};

}  // namespace

void TEST_set_token_handover_timeout(std::optional<std::chrono::milliseconds> timeout) {
  g_timeout_ms.store(timeout.value_or(kTokenHandoverTimeout).count());
}

webframe::Status sync_integration_token(const webframe::AppHandle& app, const std::optional<std::string>& token) {
  auto endpoint = backend_endpoint(app);
  if (!endpoint) return Error("The backend endpoint is not available yet.");
  const std::string& backend_token = app.state<BackendToken>().value;

  init_curl_once();
  CurlHandle handle;
  if (!handle.curl) return Error("the HTTP client could not be created");
  CURL* curl = handle.curl;

  std::string url = "http://127.0.0.1:" + std::to_string(endpoint->port) + "/api/integration/token";
  std::string body = webframe::Json{{"token", token ? webframe::Json(*token) : webframe::Json(nullptr)}}.dump();
  for (std::string header : {"X-Tavrin-Token: " + backend_token, "X-Tavrin-Launch-Id: " + endpoint->launch_id,
                             std::string("Content-Type: application/json"),
                             // curl's own defaults, which the backend has no use for.
                             std::string("Accept:"), std::string("Expect:")})
    handle.headers = curl_slist_append(handle.headers, header.c_str());

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, handle.headers);
  // No proxy at all: neither the environment's (http_proxy, ...) nor any
  // other; the request never leaves this machine.
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(g_timeout_ms.load()));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, refuse_body);

  // The transfer's own result does not matter: once a status line is in,
  // the status decides, whatever happened after it (the refused body ends
  // every transfer that has one with an error).
  curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (status == 0) return Error("The backend could not be reached to update the integration token.");
  if (status >= 200 && status <= 299) return {};
  return Error("The backend rejected the integration token update (" + webframe::http_status_text(status) + ").");
}

}  // namespace tavrin

// A blocking HTTP client for GET requests, over libcurl.
//
// Its settings are fixed so that nothing in the environment changes what a
// request trusts:
//   - only http and https, also for redirects (at most 10 are followed); with
//     `https_only`, https alone;
//   - TLS peer and host name verification always on, against the system's
//     certificate store (or `trusted_roots_pem`);
//   - proxies as libcurl takes them from the environment (http_proxy,
//     https_proxy, all_proxy, no_proxy), so that a machine behind a mandatory
//     proxy still reaches the outside; TLS through a proxy is verified end to
//     end all the same;
//   - no header of its own except those given.
// Requests to the local machine that must never leave it are not for this
// client: a proxy from the environment would carry them elsewhere.
// Any thread; each request uses its own connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "webframe/status.h"

namespace webframe {

struct HttpClientOptions {
  // The whole request, from connecting to the last body byte; zero: no limit.
  std::chrono::milliseconds timeout{0};
  // Connecting (TLS handshake included); zero: libcurl's default.
  std::chrono::milliseconds connect_timeout{0};
  // A transfer that receives nothing for this long fails; zero: never.
  std::chrono::seconds stall_timeout{0};
  bool https_only = false;
  // PEM certificates trusted in place of the system's store.
  std::optional<std::string> trusted_roots_pem;
  // Request headers, "Name: value".
  std::vector<std::string> headers;
};

// The head of the final response (after redirects).
struct HttpResponseHead {
  long status = 0;
  // The Content-Length header when present and a plain decimal number.
  std::optional<uint64_t> content_length;
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

class HttpClient {
 public:
  // Fails when libcurl cannot be initialised.
  static ErrorOr<HttpClient> create(HttpClientOptions options);

  // GETs `url`. `on_head` sees the final response's head before any of its
  // body; `on_body` each piece of the body. An error from either ends the
  // request and is returned as it is. Other failures (an address libcurl
  // does not accept, a refused scheme, connection, TLS, time-outs) read
  // "error sending request for url (<url>): <reason>".
  Status get(std::string_view url, const std::function<Status(const HttpResponseHead&)>& on_head,
             const std::function<Status(std::span<const uint8_t>)>& on_body) const;

  // GETs `url` and keeps the whole body, whatever the status.
  ErrorOr<HttpResponse> get(std::string_view url) const;

 private:
  explicit HttpClient(HttpClientOptions options) : options_(std::move(options)) {}
  HttpClientOptions options_;
};

// The status code and its reason phrase: "404 Not Found"; "599 <unknown
// status code>" for a code without one.
std::string http_status_text(long status);

}  // namespace webframe

// What the integration broker answers: token check, routes, body limits.
//
//   GET  /v1/info           200 {"app_version":"1.0.8","protocol":1}
//   POST /v1/open-document  204, after handing {"document_id":"..."} over
//
// Every request must carry the current token in X-Tavrin-Integration-Token;
// without it the answer is 401 whatever the route, so an unauthenticated
// caller learns nothing about which routes exist.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "integration_broker/broker_exchange.h"
#include "webframe/status.h"

namespace tavrin {

inline constexpr std::string_view kIntegrationTokenHeader = "X-Tavrin-Integration-Token";
// The largest body accepted; the read is limited to one byte more, which is
// how an undeclared (chunked) body that is too long is noticed.
inline constexpr std::size_t kMaxBrokerBody = 65536;
// The longest document id, in bytes of UTF-8.
inline constexpr std::size_t kMaxDocumentIdBytes = 128;

// What the serving thread calls. Each member holds its own copy of whatever
// it needs, so the thread depends on nothing else.
struct BrokerCallbacks {
  // The token requests must carry now; asked anew for every request.
  std::function<std::optional<std::string>()> current_token;
  // Hands an accepted document id over; an error text becomes a 500 answer.
  std::function<webframe::Status(std::string document_id)> open_document;
};

// Answers one request (reading its body when the route needs it). Never
// sends; the caller sends the answer.
BrokerAnswer answer_broker_request(BrokerExchange& request, std::string_view app_version,
                                   const BrokerCallbacks& callbacks);

// The request target up to, not including, the first "?".
std::string_view request_path(std::string_view target);

// {"error":"<message>"}, compact, the message escaped as JSON requires.
std::string json_error_response(std::string_view message);

// {"app_version":"<version>","protocol":1}, compact.
std::string broker_info_body(std::string_view app_version);

}  // namespace tavrin

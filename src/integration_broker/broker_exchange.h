// One request as the broker's serving thread sees it, and the answer it gives.
//
// The server hands requests over with their head parsed and their body still
// on the connection, so the serving thread decides whether and how much of a
// body to read. Implemented by the HTTP server and by test fakes.
//
// The request's method, target and headers are readable until `respond`:
// after it the connection may already be reading its next request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "webframe/status.h"

namespace tavrin {

struct BrokerAnswer {
  unsigned status = 200;
  // The JSON body, sent with Content-Type application/json; none for 204.
  std::optional<std::string> json_body;
  friend bool operator==(const BrokerAnswer&, const BrokerAnswer&) = default;
};

class BrokerExchange {
 public:
  virtual ~BrokerExchange() = default;

  // The method token exactly as sent ("GET", "get", "PROPFIND").
  virtual std::string_view method() const = 0;
  // The request target exactly as sent, percent-escapes and query included.
  virtual std::string_view target() const = 0;
  // The value of the first header whose name equals `name` with ASCII letters
  // compared without regard to case; nothing when there is none.
  virtual std::optional<std::string_view> header(std::string_view name) const = 0;
  // The body length the request declares (Content-Length); nothing for a
  // chunked body.
  virtual std::optional<uint64_t> declared_body_length() const = 0;
  // Reads the body to its end but never more than `limit` bytes, and answers
  // what was read: fewer than `limit` bytes only when the body ended. Fails
  // when the connection breaks, stalls, or the chunked framing is malformed.
  // Called at most once.
  virtual webframe::ErrorOr<std::string> read_body(std::size_t limit) = 0;
  // Sends the answer; fails when the client has gone. Called exactly once.
  virtual webframe::Status respond(const BrokerAnswer& answer) = 0;
};

}  // namespace tavrin

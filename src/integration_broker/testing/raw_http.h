// A plain TCP client for tests that need to send exactly the bytes they mean:
// malformed targets, odd methods, chunked bodies, several requests on one
// connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_descriptor.h"

namespace tavrin::testing {

struct RawResponse {
  int status = 0;
  std::string head;  // status line and headers, up to the blank line
  std::string body;
  // The value of the first header named `name` (case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
};

class RawConnection {
 public:
  explicit RawConnection(uint16_t port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // Sends every byte; false when the peer is gone.
  bool send(std::string_view bytes);
  // Reads one response: its head and, unless `head_only`, the body its
  // Content-Length announces. Nothing when the connection ends first or
  // nothing arrives within `timeout`.
  std::optional<RawResponse> read_response(bool head_only = false,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Reads until the peer closes: true when it did within `timeout`.
  bool closed_by_peer(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Ends the connection with a reset, as a client that crashed would.
  void reset();

 private:
  // Appends what arrives within `timeout`; false on end or timeout.
  bool fill(std::chrono::milliseconds timeout);
  FileDescriptor fd_;
  std::string pending_;
};

// Sends `request` on a new connection and reads one response.
std::optional<RawResponse> raw_request(uint16_t port, std::string_view request, bool head_only = false);

// A loopback port on which nothing listens.
uint16_t unused_port();

}  // namespace tavrin::testing

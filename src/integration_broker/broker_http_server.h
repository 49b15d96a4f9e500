// The broker's HTTP/1.1 server on the loopback interface.
//
// One I/O thread accepts connections and reads request heads for all of them
// at once; every complete head joins one queue in the order of arrival, from
// which `receive` hands requests to the serving thread one at a time. The
// serving thread reads the body (when it wants it) and sends the answer
// through the exchange; the socket work still happens on the I/O thread while
// the exchange waits for it. A slow or idle client therefore never holds up
// the queue until the serving thread has chosen its request.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "integration_broker/broker_exchange.h"
#include "webframe/status.h"
#include "webframe/thread.h"

namespace tavrin {

// Connections open at once. At this count a new connection takes the place
// of the one that has waited longest without bringing a request, so idle
// connections cannot lock connectors out; only when every connection holds
// a request do new ones wait in the backlog.
inline constexpr size_t kMaxBrokerConnections = 256;

// How long a client may take, each counted as a whole, not per read: to send
// a request head (from the end of the previous answer, or from connecting),
// to send the body the serving thread asked for, and to take an answer.
struct BrokerServerLimits {
  std::chrono::milliseconds head_timeout{30'000};
  std::chrono::milliseconds body_timeout{10'000};
  std::chrono::milliseconds write_timeout{10'000};
};

class IntegrationServer {
 public:
  // Listens on 127.0.0.1 at a port the system picks, with a backlog of 128,
  // and starts the I/O thread. Fails with the system's description of the
  // failed step (socket, bind, listen, local address, thread).
  static webframe::ErrorOr<std::shared_ptr<IntegrationServer>> bind_loopback(BrokerServerLimits limits = {});

  // Shuts the I/O side down; a serving thread still running is left alone.
  ~IntegrationServer();
  IntegrationServer(const IntegrationServer&) = delete;
  IntegrationServer& operator=(const IntegrationServer&) = delete;

  uint16_t port() const;

  // Waits for the next request. Fails only once the server is shut down.
  webframe::ErrorOr<std::unique_ptr<BrokerExchange>> receive();

  // Keeps the serving thread, so that `shutdown` can wait for it.
  void adopt_serving_thread(webframe::Thread thread);

  // Stops accepting, closes every connection, makes `receive` fail, then
  // waits for the I/O thread and the adopted serving thread to end, so that
  // neither outlives what it uses. Idempotent; never call it from the serving
  // thread.
  void shutdown();

  struct Impl;

 private:
  explicit IntegrationServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavrin

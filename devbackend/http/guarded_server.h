// An httplib::Server that slow or idle clients cannot starve.
//
// httplib's own read limit applies to each read: a client that sends a
// header line now and then never runs into it and keeps its worker as long as
// it likes, and a handful of such clients hold every worker of a fixed pool,
// before any token is checked. Here each request must bring its head within
// `head_timeout` of its first byte and its body within `body_timeout` of the
// end of the head, a kept-alive connection may wait `idle_timeout` for its
// next request, and connections run on a pool that grows to `workers`
// threads. A slow client therefore costs its own thread, for a bounded time.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>

namespace devbackend {

struct HttpLimits {
  std::chrono::milliseconds head_timeout{10'000};
  // Uploads are at most 50 MiB and come over the loopback interface.
  std::chrono::milliseconds body_timeout{60'000};
  std::chrono::milliseconds idle_timeout{5'000};
  // A request whose client takes longer than this to accept the next piece
  // of the answer is ended.
  std::chrono::milliseconds write_timeout{5'000};
  // A body that an early answer left unread (a refused token) is skipped
  // up to this size so that the connection carries on; a larger one ends it.
  size_t unread_body_skip = 1 << 20;
  size_t workers = 64;
};

class GuardedServer : public httplib::Server {
 public:
  explicit GuardedServer(HttpLimits limits = {});

 private:
  // Replaces httplib's connection loop (a private virtual of the base).
  bool process_and_close_socket(socket_t sock) override;

  HttpLimits limits_;
};

}  // namespace devbackend

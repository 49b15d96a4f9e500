// The stand-in's HTTP server: the API under /api with its authentication,
// the built frontend at /, request logging and the JSON error bodies.
#pragma once

#include <httplib.h>

#include <string>

#include "app/services.h"
#include "core/error_or.h"
#include "http/guarded_server.h"

namespace devbackend {

class BackendServer {
 public:
  explicit BackendServer(Services& services, HttpLimits limits = {});

  // Binds to host:port; port 0 lets the system choose. Returns the port.
  ErrorOr<int> Bind(const std::string& host, int port);
  // Serves until Stop; returns false when serving failed.
  bool Run();
  // Any thread.
  void Stop();

 private:
  void Configure();
  bool Authorized(const httplib::Request& req) const;

  Services& s_;
  GuardedServer server_;
};

}  // namespace devbackend

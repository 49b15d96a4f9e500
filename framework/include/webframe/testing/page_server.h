// A local web server for real-window tests and benchmarks: serves the files of
// one folder on 127.0.0.1, on a port the system chooses. It answers on the
// process's main loop, so it serves while the application runs.
//
//   auto server = webframe::testing::PageServer::start(PAGES_DIR);
//   recipe.url = server.value()->url("index.html");   // http://127.0.0.1:<port>/index.html
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "webframe/status.h"

namespace webframe::testing {

class PageServer {
 public:
  // Call on the main thread once the toolkit is initialised (after the
  // application was built).
  static ErrorOr<std::unique_ptr<PageServer>> start(std::filesystem::path root);
  ~PageServer();

  uint16_t port() const { return port_; }
  std::string url(std::string_view path) const;

 private:
  PageServer() = default;
  struct Server;
  std::unique_ptr<Server> server_;
  std::filesystem::path root_;
  uint16_t port_ = 0;
};

}  // namespace webframe::testing

// A local HTTP or HTTPS server for tests of network clients, on 127.0.0.1 and
// a port the system chooses, serving on its own threads.
//
// The HTTPS server presents a certificate made for it at start (for 127.0.0.1
// and localhost, valid for a day, its own authority); a client trusts it by
// taking `certificate_pem()` as its trusted roots.
//
//   auto server = webframe::testing::TestHttpServer::start_https();
//   server->get("/latest.json", [](const httplib::Request&, httplib::Response& res) {
//     res.set_content("{}", "application/json");
//   });
//   client_options.trusted_roots_pem = server->certificate_pem();
//   client.get(server->url("/latest.json"));
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace webframe::testing {

class TestHttpServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  static std::unique_ptr<TestHttpServer> start_http();
  static std::unique_ptr<TestHttpServer> start_https();
  // Releases handlers waiting in `wait_for_stop`, then stops.
  ~TestHttpServer();

  // Answers GET requests for `path` (routes may be added while serving);
  // other paths get 404.
  void get(std::string path, Handler handler);

  std::string url(std::string_view path) const;
  uint16_t port() const { return port_; }
  // The HTTPS server's certificate; empty for plain HTTP.
  const std::string& certificate_pem() const { return certificate_pem_; }
  // How many requests reached `path`.
  size_t requests(const std::string& path) const;

  // For handlers that answer late: waits until the server stops or `limit`
  // has passed.
  void wait_for_stop(std::chrono::milliseconds limit);

  // Answers with `body` written in pieces of `piece` bytes, with a
  // Content-Length header or (`announce_length` false) chunked without one.
  static void serve_in_pieces(httplib::Response& response, std::string body, size_t piece, bool announce_length);

 private:
  TestHttpServer() = default;
  void start(std::unique_ptr<httplib::Server> server, std::string scheme);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::string scheme_;
  uint16_t port_ = 0;
  std::string certificate_pem_;
  mutable std::mutex mutex_;
  std::condition_variable stopping_changed_;
  bool stopping_ = false;
  std::map<std::string, Handler> handlers_;
  std::map<std::string, size_t> requests_;
};

}  // namespace webframe::testing

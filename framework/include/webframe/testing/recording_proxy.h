// An HTTP proxy on 127.0.0.1 for tests of clients that should, or should not,
// go through one. It records the request line of every request it receives
// and carries the request to its target, which must be on this machine: a
// CONNECT becomes a tunnel (so TLS is still verified end to end), a request
// in absolute form ("GET http://127.0.0.1:8080/x HTTP/1.1") is passed on in
// origin form. A target elsewhere gets 502 and nothing leaves the machine.
//
//   auto proxy = webframe::testing::RecordingProxy::start();
//   ::setenv("https_proxy", proxy->url().c_str(), 1);
//   ... the client under test asks https://localhost:<port>/latest.json ...
//   EXPECT_EQ(proxy->request_lines(), {"CONNECT localhost:<port> HTTP/1.1"});
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace webframe::testing {

class RecordingProxy {
 public:
  static std::unique_ptr<RecordingProxy> start();
  // Stops accepting, ends every connection and waits for their threads.
  ~RecordingProxy();

  // "http://127.0.0.1:<port>", for the proxy environment variables.
  std::string url() const;
  // The request lines received so far, in order of arrival.
  std::vector<std::string> request_lines() const;

  struct State;

 private:
  explicit RecordingProxy(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace webframe::testing

// A stand-in for the backend's token route in tests: listens on 127.0.0.1 at
// a free port, records every request and answers with a chosen status, or
// never answers.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/file_descriptor.h"

namespace tavrin::testing {

class StubBackend {
 public:
  struct Request {
    std::string method;
    std::string target;
    // In the order sent, names as sent.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
  };

  StubBackend();
  ~StubBackend();

  uint16_t port() const { return port_; }
  // The status of later answers (200 at first).
  void answer_with(unsigned status);
  // Later requests are read but never answered while the stub lives.
  void hang();
  std::vector<Request> requests() const;

 private:
  void serve();
  FileDescriptor listener_;
  uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stopping_changed_;
  unsigned status_ = 200;
  bool hang_ = false;
  bool stopping_ = false;
  std::vector<Request> requests_;
  std::thread thread_;
};

}  // namespace tavrin::testing

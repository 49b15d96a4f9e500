// A TCP client for tests that must send exactly the bytes they mean, when
// they mean to: request heads a line at a time, bodies a byte at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace devbackend::testing {

class RawClient {
 public:
  // Connects to 127.0.0.1:`port`.
  explicit RawClient(int port);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  // Sends every byte; false when the server is gone.
  bool Send(const std::string& bytes);
  // Reads until `done` holds for what arrived, the server closes, or `limit`
  // passes; answers what arrived.
  std::string ReadUntil(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds limit);
  // Whether the server ended the connection (with or without an answer)
  // within `limit`.
  bool EndedByServer(std::chrono::milliseconds limit);

 private:
  int fd_;
  bool connected_ = false;
  bool closed_ = false;
};

// Connections that each send `request_line` and then one header line every
// `interval`, never finishing their heads, until destroyed.
class SlowHeads {
 public:
  SlowHeads(int port, size_t count, const std::string& request_line, std::chrono::milliseconds interval);
  ~SlowHeads();

  bool all_connected() const;
  const std::vector<std::unique_ptr<RawClient>>& clients() const { return clients_; }

 private:
  std::vector<std::unique_ptr<RawClient>> clients_;
  std::atomic<bool> trickling_{true};
  std::thread trickle_;
};

}  // namespace devbackend::testing

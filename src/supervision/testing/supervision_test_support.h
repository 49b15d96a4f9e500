// Shared pieces of the supervision tests: an application with the host's
// state over fake windows, a running fake backend, and waits on what the
// code under test does on other threads.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "state/app_state.h"
#include "storage/host_log.h"
#include "supervision/backend_output.h"
#include "supervision/child_process.h"
#include "supervision/testing/fake_backend.h"
#include "testing/text_and_waits.h"
#include "webframe/testing/fake_app.h"

namespace tavrin::testing {

inline constexpr const char* kTestToken = "test-token";
inline constexpr const char* kTestLaunchId = "test-launch-id";

inline webframe::Builder supervised_builder() {
  webframe::Builder builder;
  register_app_state(builder, InitialState{ManagedOrigin{}, kTestToken, kTestLaunchId,
                                           initial_integration_host(std::nullopt)});
  return builder;
}

inline std::vector<webframe::Json> payloads_of(const webframe::testing::FakeApp& app, std::string_view event) {
  std::vector<webframe::Json> payloads;
  for (const auto& emitted : app.emitted())
    if (emitted.event == event) payloads.push_back(emitted.payload);
  return payloads;
}

// Whether the pages heard `event`, once the main thread ran the jobs queued
// for it (the window moves to the backend there). On the test's thread, the
// fake app's main thread.
inline bool heard(webframe::testing::FakeApp& app, std::string_view event) {
  app.drain_main();
  return !payloads_of(app, event).empty();
}

// `serve` of the fake backend, started directly (not through the launcher),
// with its request log collected.
class RunningFakeBackend {
 public:
  // Starts it with the test token and launch id and waits for its handshake
  // (unless `env` switches the handshake off).
  explicit RunningFakeBackend(FakeEnv env = {}) {
    ChildSpec spec;
    spec.program = fake_backend_path();
    spec.args = {"serve", "--host", "127.0.0.1", "--port", "0"};
    spec.env = {{"TAVRIN_API_TOKEN", kTestToken}, {"TAVRIN_NATIVE_LAUNCH_ID", kTestLaunchId}};
    spec.env.insert(spec.env.end(), env.begin(), env.end());
    child_ = spawn_child(spec).release_value();
    std::shared_ptr<InputPipe> err = child_->take_stderr();
    log_reader_ = std::thread([this, err] {
      char buffer[512];
      for (;;) {
        auto n = err->read(buffer, sizeof buffer);
        if (n.is_error() || n.value() == 0) return;
        std::lock_guard lock(mutex_);
        request_log_.append(buffer, n.value());
      }
    });
    stdout_ = child_->take_stdout();
    for (const auto& [name, value] : env)
      if (name == "FAKE_BACKEND_HANDSHAKE" && value == "none") return;
    std::string line;
    char c;
    while (!port_) {
      auto n = stdout_->read(&c, 1);
      if (n.is_error() || n.value() == 0) break;
      if (c != '\n') {
        line += c;
        continue;
      }
      if (auto message = parse_handshake_line(line)) port_ = message->port;
      line.clear();
    }
  }
  ~RunningFakeBackend() {
    if (child_) {
      (void)child_->kill();
      (void)child_->wait();
    }
    if (log_reader_.joinable()) log_reader_.join();
  }

  uint16_t port() const { return port_; }
  // The process, for a test that hands it to the code under test.
  std::unique_ptr<ChildProcess> release() { return std::move(child_); }
  // What it logged so far ("GET /path STATUS" lines).
  std::string request_log() const {
    std::lock_guard lock(mutex_);
    return request_log_;
  }

 private:
  std::unique_ptr<ChildProcess> child_;
  std::unique_ptr<InputPipe> stdout_;
  uint16_t port_ = 0;
  std::thread log_reader_;
  mutable std::mutex mutex_;
  std::string request_log_;
};

}  // namespace tavrin::testing

// Helpers for tests that run the fake backend (testing/fake_backend.cc).
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tavrin::testing {

// Behaviour variables for a fake backend started directly.
using FakeEnv = std::vector<std::pair<std::string, std::string>>;

// The fake backend's executable, named "tavrin-backend".
inline std::filesystem::path fake_backend_path() { return FAKE_BACKEND_PATH; }

// Sets the fake backend's behaviour variables for the life of the object
// (children inherit them through the host).
class FakeBackendEnv {
 public:
  FakeBackendEnv() = default;
  FakeBackendEnv(const FakeBackendEnv&) = delete;
  ~FakeBackendEnv() {
    for (const auto& name : names_) ::unsetenv(name.c_str());
  }
  FakeBackendEnv& set(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
    names_.push_back(name);
    return *this;
  }

 private:
  std::vector<std::string> names_;
};

// The process ids listed in `file`, once it lists `count` of them (waits up
// to 5 s).
inline std::vector<int> wait_for_pids(const std::filesystem::path& file, size_t count) {
  std::vector<int> pids;
  for (int i = 0; i < 500; ++i) {
    pids.clear();
    std::ifstream in(file);
    for (int pid; in >> pid;) pids.push_back(pid);
    if (pids.size() >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pids;
}

// Whether process `pid` is gone (or a zombie nobody waits for any more),
// waiting up to 2 s for it to go.
inline bool process_gone(int pid) {
  for (int i = 0; i < 200; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content;
    if (!std::getline(stat, content)) return true;
    auto state = content.rfind(") ");
    if (state != std::string::npos && content[state + 2] == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace tavrin::testing

// Small test helpers that need nothing but the host library: a file read
// whole as text, the host log so far, and a wait on what another thread does.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "storage/host_log.h"

namespace tavrin::testing {

// The file's bytes; empty when it cannot be read.
inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// The host log written so far in this test process.
inline std::string host_log_text() { return read_text(logs_dir() / kHostLogFileName); }

// Polls `done` until it holds or 5 s passed; answers whether it held.
inline bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

}  // namespace tavrin::testing

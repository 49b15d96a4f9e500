// A running tavrin-backend for process tests and the benchmark: started with
// `serve --port 0`, a private data directory, known identity values and the
// test process's private credential store (tests/private_keyring.h), its
// port read from the listener handshake; stopped (SIGTERM) when destroyed.
#pragma once

#include <httplib.h>
#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace devbackend::testing {

inline constexpr const char* kTestToken = "0f7c3a52-3a1e-4c5e-9d41-6a7e1c2b9d10";
inline constexpr const char* kTestLaunchId = "7d0a1c9e-52b4-4f7a-8e3b-1f2a6c4d8e90";

struct LaunchOptions {
  std::vector<std::string> args;               // after "serve --host 127.0.0.1 --port 0"
  std::map<std::string, std::string> env;      // set on top of the defaults
  std::optional<std::filesystem::path> data_dir;  // default: a new temporary directory
  // Whether the backend reaches a credential store: the test process's
  // private keyring (tests/private_keyring.h). Without one it finds none.
  bool credential_store = true;

  LaunchOptions& Args(std::vector<std::string> a) {
    args = std::move(a);
    return *this;
  }
  LaunchOptions& Env(const std::string& name, const std::string& value) {
    env[name] = value;
    return *this;
  }
  LaunchOptions& DataDir(std::filesystem::path dir) {
    data_dir = std::move(dir);
    return *this;
  }
  LaunchOptions& WithoutCredentialStore() {
    credential_store = false;
    return *this;
  }
};

struct Reply {
  int status = 0;  // 0 when no answer arrived
  std::string body;
  httplib::Headers headers;
  Json json() const { return Json::parse(body, nullptr, false); }
  std::string header(const std::string& name) const;
};

struct SseEvent {
  std::string event;
  Json data;
};

// Splits a complete event-stream body into events; a trailing frame without
// its blank line is dropped, as clients do.
std::vector<SseEvent> ParseSse(const std::string& body);

// A new temporary directory in `parent`, removed with everything in it when
// the object goes; for data kept across restarts of the backend.
class TempDataDir {
 public:
  explicit TempDataDir(const std::filesystem::path& parent = std::filesystem::temp_directory_path());
  ~TempDataDir();
  TempDataDir(const TempDataDir&) = delete;
  TempDataDir& operator=(const TempDataDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class BackendProcess {
 public:
  // Starts the binary and waits (up to 10 s) for its handshake; throws when
  // it does not come.
  explicit BackendProcess(LaunchOptions options = {});
  ~BackendProcess();
  BackendProcess(const BackendProcess&) = delete;
  BackendProcess& operator=(const BackendProcess&) = delete;

  int port() const { return port_; }
  const std::string& handshake() const { return handshake_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  // Sends `signal` (SIGTERM: the way the host stops it; SIGKILL: a crash)
  // and waits; returns the exit status from waitpid.
  int Stop(int signal = SIGTERM);

  // Requests with both identity headers unless `auth` is false.
  Reply Get(const std::string& path, bool auth = true) const;
  Reply Delete(const std::string& path) const;
  Reply Send(const std::string& method, const std::string& path, const Json& body,
             bool auth = true) const;
  // POST without a body (as browsers send it: Content-Length 0).
  Reply PostEmpty(const std::string& path, const httplib::Headers& extra = {}) const;
  Reply Upload(const std::string& path, const httplib::MultipartFormDataItems& items) const;
  // POSTs without a body and hands the answer's body to `on_data` piece by
  // piece as it arrives; `on_data` returning false closes the connection.
  // Returns the status (0 when no answer arrived).
  int Stream(const std::string& path, const std::function<bool(std::string_view)>& on_data) const;

  // Pastes `text` as a new document and answers its id; throws when the
  // paste is refused.
  std::string PasteDocument(const std::string& text) const;

  httplib::Headers AuthHeaders() const;
  std::unique_ptr<httplib::Client> Client() const;

 private:
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  int port_ = 0;
  std::string handshake_;
  std::filesystem::path data_dir_;
  bool owns_data_dir_ = false;
};

}  // namespace devbackend::testing

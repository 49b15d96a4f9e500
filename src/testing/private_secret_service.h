// A Secret Service of the test's own, so hosts that store the integration
// setting neither need nor touch the user's keyring.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "supervision/child_process.h"

namespace tavrin::testing {

// A D-Bus session with an unlocked GNOME Keyring on it. Made the process's
// session bus while it lives (the hosts the test starts inherit it), or kept
// for whoever is handed its address. Its keyring lives in a temporary folder
// named after `name`, removed at the end.
class PrivateSecretService {
 public:
  enum class Scope { kThisProcess, kHandedOn };

  explicit PrivateSecretService(const std::string& name, Scope scope = Scope::kThisProcess);
  ~PrivateSecretService();
  PrivateSecretService(const PrivateSecretService&) = delete;
  PrivateSecretService& operator=(const PrivateSecretService&) = delete;

  // Empty when the service runs; else why it does not (for the test's skip).
  const std::string& unavailable() const { return unavailable_; }
  // The session bus address of the service (empty when it does not run).
  const std::string& address() const { return address_; }

 private:
  std::filesystem::path home_;
  std::string address_;
  bool session_bus_ = false;
  std::optional<std::string> previous_address_;
  std::unique_ptr<ChildProcess> bus_;
  std::string unavailable_;
};

}  // namespace tavrin::testing

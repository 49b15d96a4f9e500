// A Secret Service of the test's own, so hosts that store the integration
// setting neither need nor touch the user's keyring.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tavrin::testing {

// A D-Bus session with an unlocked GNOME Keyring on it, made the process's
// session bus while it lives (the hosts the test starts inherit it). Its
// keyring lives in a temporary folder named after `name`, removed at the end.
class PrivateSecretService {
 public:
  explicit PrivateSecretService(const std::string& name);
  ~PrivateSecretService();
  PrivateSecretService(const PrivateSecretService&) = delete;
  PrivateSecretService& operator=(const PrivateSecretService&) = delete;

  // Empty when the service runs; else why it does not (for the test's skip).
  const std::string& unavailable() const { return unavailable_; }

 private:
  std::filesystem::path home_;
  std::optional<std::string> previous_address_;
  pid_t bus_pid_ = 0;
  std::string unavailable_;
};

}  // namespace tavrin::testing

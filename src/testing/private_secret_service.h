// A Secret Service of the test's own, so hosts that store the integration
// setting neither need nor touch the user's keyring.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "supervision/child_process.h"
#include "webframe/status.h"

namespace tavrin::testing {

// An unlocked GNOME Keyring of the test's own on a D-Bus session. Its keyring
// daemon and the keyring's files are its own, in a temporary folder named
// after `name` that is removed at the end.
//
// With Scope::kThisProcess the session bus is the process's: started by the
// first such service and kept until the process ends, each service starting
// a keyring daemon of its own on it and ending it again. While a service
// lives, the bus is the process's session bus (the hosts the test starts
// inherit it). One bus for the whole process, because GLib's session bus
// connection, which libsecret uses, is made once, to the bus of that moment,
// and never made again: on a bus of each service's own, every service but
// the first would leave the process's store calls on a closed connection.
// With Scope::kHandedOn the service has a bus of its own, kept for whoever
// is handed its address and ended with the service.
//
// The bus has no display, and so neither has the prompter it would start:
// an unlock prompt fails at once, as a dismissed one does, where on the
// test's display it would wait for an answer nobody gives.
//
// The calls below block and are made from one thread at a time.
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

  // Ends the keyring daemon as a crash does (SIGKILL) and starts it again on
  // the same bus without unlocking it: the keyrings on disk load locked, as
  // after a login that did not unlock them. A client's connection made to
  // the old daemon reaches nobody; libsecret's own is dropped only by
  // secret_service_disconnect().
  webframe::Status restart_locked_from_disk();
  // Locks the "login" keyring through the Secret Service, as the user or the
  // desktop may while it runs.
  webframe::Status lock();
  // Unlocks the "login" keyring with its password, without a prompt, as the
  // user does in another program.
  webframe::Status unlock();

 private:
  // Runs scripts/start-test-keyring for this service, its keyrings locked
  // or unlocked.
  webframe::Status start_keyring(bool locked);
  // Sends `signal` to the keyring daemon and waits until the bus no longer
  // names it the Secret Service.
  webframe::Status end_keyring(int signal);

  std::filesystem::path home_;
  std::string address_;
  bool session_bus_ = false;
  std::optional<std::string> previous_address_;
  // The bus of Scope::kHandedOn; null for the process's.
  std::unique_ptr<ChildProcess> own_bus_;
  std::string unavailable_;
};

}  // namespace tavrin::testing

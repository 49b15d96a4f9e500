#include "testing/private_secret_service.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "testing/shell_command.h"

namespace tavrin::testing {

PrivateSecretService::PrivateSecretService(const std::string& name, Scope scope)
    : home_(std::filesystem::temp_directory_path() / ("tavrin_keyring_" + std::to_string(::getpid()) + "_" + name)) {
  for (const char* program : {"dbus-daemon", "gnome-keyring-daemon"}) {
    if (!installed(program)) {
      unavailable_ = std::string(program) + " is not installed";
      return;
    }
  }
  std::filesystem::create_directories(home_ / "data");
  // The bus is a child that ends with this process however it ends (also
  // a death test's child that leaves by _exit), and holds none of its
  // descriptors; the keyring daemon leaves with its bus. It is ended by
  // SIGTERM, not killed, so that it removes its socket from the temporary
  // folder.
  ChildSpec bus_spec{.program = "setpriv",
                     .args = {"--pdeathsig", "TERM", "dbus-daemon", "--session", "--nofork", "--print-address=1"},
                     .env = {},
                     .stdout_stream = ChildSpec::Stream::Pipe,
                     .stderr_stream = ChildSpec::Stream::Null,
                     .end_with_host = true};
  auto started = spawn_child(bus_spec);
  if (started.is_error()) {
    unavailable_ = "the D-Bus session could not be started: " + started.error().message();
    return;
  }
  bus_ = started.release_value();
  auto out = bus_->take_stdout();
  for (char c;;) {
    auto n = out->read(&c, 1);
    if (n.is_error() || n.value() != 1 || c == '\n') break;
    address_ += c;
  }
  if (address_.empty()) {
    unavailable_ = "the D-Bus session did not start";
    return;
  }
  if (scope == Scope::kThisProcess) {
    session_bus_ = true;
    if (const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS")) previous_address_ = previous;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  // An unlocked "login" collection, and a daemon that answers once this
  // returns (see the script).
  ChildSpec keyring_spec{.program = TAVRIN_START_TEST_KEYRING,
                         .args = {},
                         .env = {{"DBUS_SESSION_BUS_ADDRESS", address_},
                                 {"HOME", home_.string()},
                                 {"XDG_DATA_HOME", (home_ / "data").string()}},
                         .stdout_stream = ChildSpec::Stream::Null,
                         .stderr_stream = ChildSpec::Stream::Null};
  auto keyring = spawn_child(keyring_spec);
  auto unlocked = keyring.is_error() ? webframe::ErrorOr<ExitStatus>(keyring.error()) : keyring.value()->wait();
  if (unlocked.is_error() || unlocked.value().code != 0) {
    unavailable_ = "the GNOME Keyring could not be started";
    address_.clear();
  }
}

PrivateSecretService::~PrivateSecretService() {
  if (previous_address_)
    ::setenv("DBUS_SESSION_BUS_ADDRESS", previous_address_->c_str(), 1);
  else if (session_bus_)
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // The keyring daemon leaves with its bus.
  if (bus_) {
    (void)bus_->terminate();
    (void)bus_->wait();
  }
  // The keyring daemon removes its own files on its way out, maybe while
  // this walks the folder: an entry gone under the walk ends it early, so it
  // walks again.
  std::error_code error;
  do std::filesystem::remove_all(home_, error);
  while (error == std::errc::no_such_file_or_directory);
}

}  // namespace tavrin::testing

#include "testing/private_secret_service.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "testing/shell_command.h"

namespace tavrin::testing {

PrivateSecretService::PrivateSecretService(const std::string& name)
    : home_(std::filesystem::temp_directory_path() / ("tavrin_keyring_" + std::to_string(::getpid()) + "_" + name)) {
  for (const char* program : {"dbus-daemon", "gnome-keyring-daemon"}) {
    if (!installed(program)) {
      unavailable_ = std::string(program) + " is not installed";
      return;
    }
  }
  std::filesystem::create_directories(home_ / "data");
  auto started = shell("dbus-daemon --session --fork --print-address=1 --print-pid=1");
  if (!started) {
    unavailable_ = "the D-Bus session could not be started";
    return;
  }
  std::istringstream lines(*started);
  std::string address, pid;
  std::getline(lines, address);
  std::getline(lines, pid);
  bus_pid_ = std::atoi(pid.c_str());
  if (const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS")) previous_address_ = previous;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  // The daemon creates and unlocks a "login" collection with the password
  // it reads; an empty one would make it ask instead.
  if (!shell("echo -n unlock | HOME='" + home_.string() + "' XDG_DATA_HOME='" + (home_ / "data").string() +
             "' gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1")) {
    unavailable_ = "the GNOME Keyring could not be started";
  }
}

PrivateSecretService::~PrivateSecretService() {
  if (previous_address_)
    ::setenv("DBUS_SESSION_BUS_ADDRESS", previous_address_->c_str(), 1);
  else if (bus_pid_ > 0)
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // The keyring daemon leaves with its bus.
  if (bus_pid_ > 0) ::kill(bus_pid_, SIGTERM);
  std::error_code ignored;
  std::filesystem::remove_all(home_, ignored);
}

}  // namespace tavrin::testing

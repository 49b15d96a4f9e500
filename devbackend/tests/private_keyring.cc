#include "tests/private_keyring.h"

#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace devbackend::testing {
namespace {

// What `command` printed, or nullopt when it failed.
std::optional<std::string> Output(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[256];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  const int status = pclose(pipe);
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

class PrivateKeyring {
 public:
  PrivateKeyring() {
    char pattern[] = "/tmp/devbackend-keyring-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    home_ = pattern;
    std::filesystem::create_directories(home_ / "data");
    const auto bus = Output("dbus-daemon --session --fork --print-address=1 --print-pid=1");
    if (!bus) throw std::runtime_error("no private D-Bus session (is dbus-daemon installed?)");
    std::istringstream lines(*bus);
    std::string pid;
    std::getline(lines, address_);
    std::getline(lines, pid);
    bus_pid_ = std::atoi(pid.c_str());
    // The daemon creates the "login" collection and unlocks it with the
    // password it reads; with an empty one it would ask instead.
    if (!Output("echo -n unlock | DBUS_SESSION_BUS_ADDRESS='" + address_ + "' HOME='" +
                home_.string() + "' XDG_DATA_HOME='" + (home_ / "data").string() +
                "' gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1")) {
      Stop();
      throw std::runtime_error("the private GNOME Keyring could not be started");
    }
  }
  ~PrivateKeyring() { Stop(); }

  const std::string& address() const { return address_; }

 private:
  // The keyring daemon leaves with its bus.
  void Stop() {
    if (bus_pid_ > 0) ::kill(bus_pid_, SIGTERM);
    bus_pid_ = 0;
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

  std::filesystem::path home_;
  std::string address_;
  pid_t bus_pid_ = 0;
};

}  // namespace

const std::string& PrivateKeyringBus() {
  static const PrivateKeyring keyring;
  return keyring.address();
}

}  // namespace devbackend::testing

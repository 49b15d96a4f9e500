#include "tests/private_keyring.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace devbackend::testing {
namespace {

class PrivateKeyring {
 public:
  PrivateKeyring() {
    std::string pattern = (std::filesystem::temp_directory_path() / "devbackend-keyring-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    home_ = pattern;
    std::filesystem::create_directories(home_ / "data");
    StartBus();
    UnlockKeyring();
  }

  ~PrivateKeyring() {
    // The keyring daemon leaves with its bus.
    if (bus_pid_ > 0) {
      kill(bus_pid_, SIGTERM);
      waitpid(bus_pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

  const std::string& address() const { return address_; }

 private:
  // The bus runs as a child that ends with this process, however it ends.
  void StartBus() {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    bus_pid_ = fork();
    if (bus_pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      dup2(out[1], STDOUT_FILENO);
      // Its complaints about the machine's limits are no business of the test.
      const int nowhere = open("/dev/null", O_WRONLY);
      if (nowhere >= 0) dup2(nowhere, STDERR_FILENO);
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr);
      _exit(127);
    }
    close(out[1]);
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
    close(out[0]);
    if (bus_pid_ < 0 || address_.empty()) throw std::runtime_error("the private D-Bus session did not start");
  }

  // The daemon creates and unlocks a "login" collection with the password
  // it reads; an empty one would make it ask instead.
  void UnlockKeyring() {
    const std::string command = "echo -n unlock | DBUS_SESSION_BUS_ADDRESS='" + address_ + "' HOME='" +
                                home_.string() + "' XDG_DATA_HOME='" + (home_ / "data").string() +
                                "' gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("the private GNOME Keyring did not start");
  }

  std::filesystem::path home_;
  pid_t bus_pid_ = -1;
  std::string address_;
};

}  // namespace

const std::string& PrivateKeyringBus() {
  static const PrivateKeyring keyring;
  return keyring.address();
}

std::unique_ptr<SecretStore> KeyringOf(const std::filesystem::path& data_dir) {
  setenv("DBUS_SESSION_BUS_ADDRESS", PrivateKeyringBus().c_str(), 1);
  return OpenSecretServiceStore(data_dir);
}

}  // namespace devbackend::testing

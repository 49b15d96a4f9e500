#include "tests/private_keyring.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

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
    // The daemon creates the "login" collection and unlocks it with the
    // password it reads; with an empty one it would ask instead.
    const std::string unlock =
        "echo -n unlock | DBUS_SESSION_BUS_ADDRESS='" + address_ + "' HOME='" + home_.string() +
        "' XDG_DATA_HOME='" + (home_ / "data").string() +
        "' gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1";
    if (std::system(unlock.c_str()) != 0) {
      Stop();
      throw std::runtime_error("the private GNOME Keyring could not be started");
    }
  }
  ~PrivateKeyring() { Stop(); }

  const std::string& address() const { return address_; }

 private:
  // The bus is this process's child and gets SIGTERM when the process ends,
  // however it ends (a test that crashes or is killed leaves no daemons
  // behind); the keyring daemon leaves with its bus.
  void StartBus() {
    int out[2];
    // Close-on-exec: the backends the tests start hold no end of it.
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
    // Kept open until the end: a bus that found its output closed would end.
    output_ = out[0];
    char c;
    while (read(output_, &c, 1) == 1 && c != '\n') address_ += c;
    if (bus_pid_ < 0 || address_.empty()) {
      Stop();
      throw std::runtime_error("no private D-Bus session (is dbus-daemon installed?)");
    }
  }

  void Stop() {
    if (bus_pid_ > 0) {
      ::kill(bus_pid_, SIGTERM);
      ::waitpid(bus_pid_, nullptr, 0);
    }
    bus_pid_ = 0;
    if (output_ >= 0) close(output_);
    output_ = -1;
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

  std::filesystem::path home_;
  std::string address_;
  pid_t bus_pid_ = 0;
  int output_ = -1;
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

#include "tests/private_keyring.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace devbackend::testing {
namespace {

constexpr const char* kPassword = "unlock";
constexpr const char* kLogin = "/org/freedesktop/secrets/collection/login";

// Starts `argv` as this process's child, which gets SIGTERM when the process
// ends however it ends (a test that crashes or is killed leaves no daemons
// behind), with its output on the write end of a new pipe; answers the read
// end, kept open by the caller (a daemon that found its output closed
// would end). `display` is the child's DISPLAY (none when empty).
pid_t StartChild(const std::vector<const char*>& argv, const std::string& display, int& output) {
  int out[2];
  // Close-on-exec: the backends the tests start hold no end of it.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    dup2(out[1], STDOUT_FILENO);
    // Their complaints about the machine's limits are no business of the test.
    const int nowhere = open("/dev/null", O_WRONLY);
    if (nowhere >= 0) dup2(nowhere, STDERR_FILENO);
    if (display.empty()) {
      unsetenv("DISPLAY");
    } else {
      setenv("DISPLAY", display.c_str(), 1);
    }
    unsetenv("WAYLAND_DISPLAY");
    std::vector<char*> args;
    for (const char* a : argv) args.push_back(const_cast<char*>(a));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  output = out[0];
  return pid;
}

std::string ReadLine(int fd) {
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// A connection to the keyring's bus; throws when there is none.
GDBusConnection* Connect(const std::string& address) {
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!bus) {
    const std::string why = error->message;
    g_error_free(error);
    throw std::runtime_error("no keyring bus: " + why);
  }
  return bus;
}

// A call to the keyring daemon; its reply (to unref), or throws.
GVariant* Call(GDBusConnection* bus, const char* interface, const char* method, GVariant* parameters,
               const GVariantType* reply = nullptr) {
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                 interface, method, parameters, reply, G_DBUS_CALL_FLAGS_NONE, -1,
                                                 nullptr, &error);
  if (!answer) {
    const std::string why = error->message;
    g_error_free(error);
    throw std::runtime_error(std::string(method) + " failed: " + why);
  }
  return answer;
}

// The process that owns the keyring daemon's name on the bus.
pid_t DaemonPid(const std::string& address) {
  GDBusConnection* bus = Connect(address);
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
      g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      &error);
  g_object_unref(bus);
  if (!answer) {
    const std::string why = error->message;
    g_error_free(error);
    throw std::runtime_error("no keyring daemon on the bus: " + why);
  }
  guint32 pid = 0;
  g_variant_get(answer, "(u)", &pid);
  g_variant_unref(answer);
  return static_cast<pid_t>(pid);
}

}  // namespace

PrivateKeyring::PrivateKeyring(Options options) {
  std::string pattern = (std::filesystem::temp_directory_path() / "devbackend-keyring-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  home_ = pattern;
  std::filesystem::create_directories(home_ / "data");
  try {
    if (options.prompts_wait) StartDisplay();
    StartBus();
    StartDaemon();
  } catch (...) {
    Stop();
    throw;
  }
}

PrivateKeyring::~PrivateKeyring() {
  Resume();
  Stop();
}

void PrivateKeyring::StartDisplay() {
  int output = -1;
  display_pid_ = StartChild({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24"}, "", output);
  const std::string number = ReadLine(output);
  close(output);
  if (number.empty()) throw std::runtime_error("no X display for the keyring's prompts (is Xvfb installed?)");
  display_ = ":" + number;
}

void PrivateKeyring::StartBus() {
  // The bus hands its environment to the services it starts: the keyring
  // daemon and its prompter see this display or none.
  bus_pid_ = StartChild({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, display_, output_);
  address_ = ReadLine(output_);
  if (address_.empty()) throw std::runtime_error("no private D-Bus session (is dbus-daemon installed?)");
}

void PrivateKeyring::StartDaemon(bool locked) {
  // The daemon sees the keyring's display, or none, as its bus does.
  const std::string start = std::string(display_.empty() ? "env -u DISPLAY " : "DISPLAY='" + display_ + "' ") +
                            (locked ? "TAVRIN_TEST_KEYRING_LOCKED=1 " : "") +
                            "DBUS_SESSION_BUS_ADDRESS='" + address_ + "' HOME='" + home_.string() +
                            "' XDG_DATA_HOME='" + (home_ / "data").string() + "' " TAVRIN_START_TEST_KEYRING;
  if (std::system(start.c_str()) != 0) throw std::runtime_error("the private GNOME Keyring could not be started");
}

void PrivateKeyring::Stop() {
  for (pid_t* pid : {&bus_pid_, &display_pid_}) {
    if (*pid > 0) {
      ::kill(*pid, SIGTERM);
      ::waitpid(*pid, nullptr, 0);
    }
    *pid = 0;
  }
  if (output_ >= 0) close(output_);
  output_ = -1;
  // The keyring daemon leaves with its bus and removes its own files on its
  // way out, maybe while this walks the folder: an entry gone under the walk
  // ends it early, so it walks again.
  std::error_code error;
  do std::filesystem::remove_all(home_, error);
  while (error == std::errc::no_such_file_or_directory);
}

void PrivateKeyring::Lock() const {
  GDBusConnection* bus = Connect(address_);
  const char* collections[] = {kLogin};
  g_variant_unref(Call(bus, "org.freedesktop.Secret.Service", "Lock",
                       g_variant_new("(@ao)", g_variant_new_objv(collections, 1))));
  g_object_unref(bus);
}

void PrivateKeyring::Unlock() const {
  // The password travels in a "plain" session of the same connection.
  GDBusConnection* bus = Connect(address_);
  GVariant* opened = Call(bus, "org.freedesktop.Secret.Service", "OpenSession",
                          g_variant_new("(sv)", "plain", g_variant_new_string("")), G_VARIANT_TYPE("(vo)"));
  GVariant* output = nullptr;
  const char* session = nullptr;
  g_variant_get(opened, "(v&o)", &output, &session);
  GVariant* secret = g_variant_new("(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                                   g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, kPassword, strlen(kPassword), 1),
                                   "text/plain");
  g_variant_unref(Call(bus, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
                       g_variant_new("(o@(oayays))", kLogin, secret)));
  g_variant_unref(output);
  g_variant_unref(opened);
  g_object_unref(bus);
}

bool PrivateKeyring::PromptShown() const {
  if (display_.empty()) return false;
  // The prompter's windows: a small leader named after the program, there
  // as long as the process is, and a dialog for each prompt that is up.
  const std::string list = "xwininfo -root -children -display '" + display_ + "' 2>/dev/null";
  FILE* windows = popen(list.c_str(), "r");
  if (!windows) throw std::runtime_error("xwininfo cannot be run");
  bool shown = false;
  char line[1024];
  while (fgets(line, sizeof line, windows)) {
    const std::string window = line;
    if (window.find("(\"gcr-prompter\" \"Gcr-prompter\")") != std::string::npos &&
        window.find("\"gcr-prompter\": (") == std::string::npos) {
      shown = true;
    }
  }
  pclose(windows);
  return shown;
}

void PrivateKeyring::Stall() {
  stalled_ = DaemonPid(address_);
  ::kill(stalled_, SIGSTOP);
}

void PrivateKeyring::Resume() {
  if (stalled_ > 0) ::kill(stalled_, SIGCONT);
  stalled_ = 0;
}

void PrivateKeyring::Restart() {
  EndDaemon();
  StartDaemon();
}

void PrivateKeyring::RestartLockedFromDisk() {
  EndDaemon();
  StartDaemon(/*locked=*/true);
}

void PrivateKeyring::EndDaemon() {
  const pid_t daemon = DaemonPid(address_);
  ::kill(daemon, SIGKILL);
  // The bus lets go of the daemon's name once the process is gone; a start
  // before that would find the name taken.
  for (;;) {
    try {
      if (DaemonPid(address_) != daemon) break;
    } catch (const std::runtime_error&) {
      break;  // no one holds the name
    }
    usleep(20'000);
  }
}

PrivateKeyring& ProcessKeyring() {
  static PrivateKeyring keyring(PrivateKeyring::Options{});
  return keyring;
}

const std::string& PrivateKeyringBus() { return ProcessKeyring().address(); }

std::unique_ptr<SecretStore> KeyringOf(const std::filesystem::path& data_dir) {
  setenv("DBUS_SESSION_BUS_ADDRESS", PrivateKeyringBus().c_str(), 1);
  return OpenSecretServiceStore(data_dir);
}

}  // namespace devbackend::testing

#include "testing/private_secret_service.h"

#include <gio/gio.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "testing/shell_command.h"

namespace tavrin::testing {
namespace {

constexpr const char* kSecrets = "org.freedesktop.secrets";
constexpr const char* kSecretsPath = "/org/freedesktop/secrets";
constexpr const char* kLogin = "/org/freedesktop/secrets/collection/login";
// The password scripts/start-test-keyring gives the daemon.
constexpr const char* kPassword = "unlock";

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using Bus = std::unique_ptr<GDBusConnection, Unref>;
using Reply = std::unique_ptr<GVariant, VariantUnref>;

webframe::Error take_error(GError* error, const std::string& what) {
  webframe::Error result(what + ": " + (error && error->message ? error->message : "failed"));
  g_clear_error(&error);
  return result;
}

// A connection of its own to the bus at `address`: the process's session
// bus connection, which libsecret shares, is left as it is. Its signals are
// dispatched on the thread-default main context of the time of subscribing.
webframe::ErrorOr<Bus> connect(const std::string& address) {
  if (address.empty()) return webframe::Error("the private Secret Service does not run");
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!bus) return take_error(error, "the private bus cannot be reached");
  return Bus(bus);
}

// A method call, waited for without a time limit; takes `parameters`.
webframe::ErrorOr<Reply> call(GDBusConnection* bus, const char* destination, const char* path,
                              const char* interface, const char* method, GVariant* parameters,
                              const char* reply_type) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, destination, path, interface, method, parameters,
                                                G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                                                &error);
  if (!reply) return take_error(error, method);
  return Reply(reply);
}

webframe::ErrorOr<Reply> call_bus(GDBusConnection* bus, const char* method, GVariant* parameters,
                                  const char* reply_type) {
  return call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, parameters,
              reply_type);
}

// Makes `context` the thread's default main context while it lives.
class ThreadDefaultContext {
 public:
  ThreadDefaultContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
  ~ThreadDefaultContext() {
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  ThreadDefaultContext(const ThreadDefaultContext&) = delete;
  ThreadDefaultContext& operator=(const ThreadDefaultContext&) = delete;
  GMainContext* get() const { return context_; }

 private:
  GMainContext* context_;
};

// Set `gone` once the bus no longer names `owner` the Secret Service's owner.
struct OwnerWatch {
  std::string owner;
  bool gone = false;
};

void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                      gpointer user_data) {
  auto* watch = static_cast<OwnerWatch*>(user_data);
  const gchar* old_owner = nullptr;
  g_variant_get(parameters, "(&s&s&s)", nullptr, &old_owner, nullptr);
  if (watch->owner == old_owner) watch->gone = true;
}

// A D-Bus session daemon and its address.
struct SessionBus {
  std::unique_ptr<ChildProcess> daemon;
  std::string address;
};

// The bus is a child that ends with this process however it ends (also a
// death test's child that leaves by _exit), and holds none of its
// descriptors; a keyring daemon on it leaves with it. It is ended by SIGTERM,
// not killed, so that it removes its socket from the temporary folder. The
// services it starts inherit its environment: without a display, the
// keyring's prompter has nowhere to show a prompt.
webframe::ErrorOr<SessionBus> start_bus() {
  ChildSpec bus_spec{.program = "setpriv",
                     .args = {"--pdeathsig", "TERM", "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "dbus-daemon",
                              "--session", "--nofork", "--print-address=1"},
                     .env = {},
                     .stdout_stream = ChildSpec::Stream::Pipe,
                     .stderr_stream = ChildSpec::Stream::Null,
                     .end_with_host = true};
  auto started = spawn_child(bus_spec);
  if (started.is_error()) return webframe::Error("the D-Bus session could not be started: " + started.error().message());
  SessionBus bus{started.release_value(), {}};
  auto out = bus.daemon->take_stdout();
  for (char c;;) {
    auto n = out->read(&c, 1);
    if (n.is_error() || n.value() != 1 || c == '\n') break;
    bus.address += c;
  }
  if (bus.address.empty()) return webframe::Error("the D-Bus session did not start");
  return bus;
}

// The bus of Scope::kThisProcess, started on first use. Never destroyed: it
// serves until the process ends, and ends with it.
const webframe::ErrorOr<SessionBus>& process_bus() {
  static const auto* bus = new webframe::ErrorOr<SessionBus>(start_bus());
  return *bus;
}

}  // namespace

PrivateSecretService::PrivateSecretService(const std::string& name, Scope scope)
    : home_(std::filesystem::temp_directory_path() / ("tavrin_keyring_" + std::to_string(::getpid()) + "_" + name)) {
  for (const char* program : {"dbus-daemon", "gnome-keyring-daemon"}) {
    if (!installed(program)) {
      unavailable_ = std::string(program) + " is not installed";
      return;
    }
  }
  std::filesystem::create_directories(home_ / "data");
  if (scope == Scope::kThisProcess) {
    const webframe::ErrorOr<SessionBus>& bus = process_bus();
    if (bus.is_error()) {
      unavailable_ = bus.error().message();
      return;
    }
    address_ = bus.value().address;
    session_bus_ = true;
    if (const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS")) previous_address_ = previous;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  } else {
    auto bus = start_bus();
    if (bus.is_error()) {
      unavailable_ = bus.error().message();
      return;
    }
    own_bus_ = std::move(bus.value().daemon);
    address_ = bus.value().address;
  }
  if (start_keyring(/*locked=*/false).is_error()) {
    unavailable_ = "the GNOME Keyring could not be started";
    address_.clear();
  }
}

PrivateSecretService::~PrivateSecretService() {
  if (previous_address_)
    ::setenv("DBUS_SESSION_BUS_ADDRESS", previous_address_->c_str(), 1);
  else if (session_bus_)
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  if (own_bus_) {
    // The keyring daemon leaves with its bus.
    (void)own_bus_->terminate();
    (void)own_bus_->wait();
  } else if (!address_.empty()) {
    // The process's bus stays; the next service starts a daemon of its own.
    (void)end_keyring(SIGTERM);
  }
  // The keyring daemon removes its own files on its way out, maybe while
  // this walks the folder: an entry gone under the walk ends it early, so it
  // walks again.
  std::error_code error;
  do std::filesystem::remove_all(home_, error);
  while (error == std::errc::no_such_file_or_directory);
}

webframe::Status PrivateSecretService::start_keyring(bool locked) {
  // A daemon that answers once this returns, its default collection "login"
  // (see the script).
  ChildSpec keyring_spec{.program = TAVRIN_START_TEST_KEYRING,
                         .args = {},
                         .env = {{"DBUS_SESSION_BUS_ADDRESS", address_},
                                 {"HOME", home_.string()},
                                 {"XDG_DATA_HOME", (home_ / "data").string()}},
                         .stdout_stream = ChildSpec::Stream::Null,
                         .stderr_stream = ChildSpec::Stream::Null};
  if (locked) keyring_spec.env.emplace_back("TAVRIN_TEST_KEYRING_LOCKED", "1");
  auto keyring = TRY(spawn_child(keyring_spec));
  const ExitStatus status = TRY(keyring->wait());
  if (status.code != 0) return webframe::Error("start-test-keyring failed with " + status.text());
  return {};
}

webframe::Status PrivateSecretService::restart_locked_from_disk() {
  TRY(end_keyring(SIGKILL));
  return start_keyring(/*locked=*/true);
}

webframe::Status PrivateSecretService::end_keyring(int signal) {
  // The bus says that the old daemon's name is free by a signal, which is
  // dispatched on this context while it is iterated below.
  const ThreadDefaultContext context;
  const Bus bus = TRY(connect(address_));
  const Reply owner = TRY(call_bus(bus.get(), "GetNameOwner", g_variant_new("(s)", kSecrets), "(s)"));
  OwnerWatch watch;
  const gchar* unique_name = nullptr;
  g_variant_get(owner.get(), "(&s)", &unique_name);
  watch.owner = unique_name;
  // Subscribed before the kill: the bus handles this connection's messages
  // in order, so the match is in place before the pid is answered.
  const guint subscription = g_dbus_connection_signal_subscribe(
      bus.get(), "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
      kSecrets, G_DBUS_SIGNAL_FLAGS_NONE, on_owner_changed, &watch, nullptr);
  auto pid = call_bus(bus.get(), "GetConnectionUnixProcessID", g_variant_new("(s)", unique_name), "(u)");
  webframe::Status killed;
  if (pid.is_error()) {
    killed = pid.release_error();
  } else {
    guint32 daemon = 0;
    g_variant_get(pid.value().get(), "(u)", &daemon);
    if (::kill(static_cast<pid_t>(daemon), signal) != 0) killed = webframe::Error::from_errno(errno, "kill");
  }
  // A daemon started while the bus still names the old one would find the
  // name taken.
  while (killed.ok() && !watch.gone) g_main_context_iteration(context.get(), TRUE);
  g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
  return killed;
}

webframe::Status PrivateSecretService::lock() {
  const Bus bus = TRY(connect(address_));
  const char* collections[] = {kLogin};
  const Reply reply = TRY(call(bus.get(), kSecrets, kSecretsPath, "org.freedesktop.Secret.Service", "Lock",
                               g_variant_new("(@ao)", g_variant_new_objv(collections, 1)), "(aoo)"));
  const gchar* prompt = nullptr;
  g_variant_get(reply.get(), "(@ao&o)", nullptr, &prompt);
  // GNOME Keyring locks without asking; a prompt would leave it unlocked.
  if (std::strcmp(prompt, "/") != 0) return webframe::Error("Lock asks for a prompt");
  return {};
}

webframe::Status PrivateSecretService::unlock() {
  const Bus bus = TRY(connect(address_));
  // The password travels in a "plain" session of the same connection.
  const Reply opened = TRY(call(bus.get(), kSecrets, kSecretsPath, "org.freedesktop.Secret.Service", "OpenSession",
                                g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)"));
  const gchar* session = nullptr;
  g_variant_get(opened.get(), "(@v&o)", nullptr, &session);
  GVariant* secret =
      g_variant_new("(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                    g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, kPassword, std::strlen(kPassword), 1), "text/plain");
  TRY(call(bus.get(), kSecrets, kSecretsPath, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
           "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", kLogin, secret), "()"));
  return {};
}

}  // namespace tavrin::testing

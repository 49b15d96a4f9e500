/*
 * Keeps one running instance per application identifier. The first process takes an exclusive
 * flock on a lock file and listens on a Unix socket. A later process fails to take the lock, sends
 * its command line and working folder as JSON over the socket, waits for an "ok" receipt and then
 * exits with code 0. The listener thread accepts only peers of the same user and passes each
 * decoded hand-over to the callback, which runs on the main thread. `release` stops the thread
 * through a pipe, removes the socket and closes the lock.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "command_line.h"
#include "single_instance_rendezvous.h"
#include "webframe/json.h"

namespace webframe::detail {
namespace {

// A hand-over is a command line and a folder; anything larger is not one.
constexpr size_t kMaxHandOverBytes = 1 << 20;
// Limits both how long a sender keeps retrying its connect and each wait for data on a connection.
constexpr std::chrono::seconds kPeerTimeout{5};
constexpr std::string_view kReceipt = "ok";

// Owns one descriptor; -1 means none. Move assignment swaps, so the old descriptor is closed when
// the moved-from object is destroyed. `release()` gives up ownership without closing.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// A Unix socket address for `path`. A path too long for the address is
// reached through its folder's descriptor ("/proc/self/fd/<n>/<name>"),
// which the address keeps open until it is no longer used.
struct SocketAddress {
  sockaddr_un addr{};
  UniqueFd folder;
};

// Needs room for the trailing NUL, hence >=. The short form through "/proc/self/fd" is tried only
// when the path itself does not fit.
ErrorOr<SocketAddress> socket_address(const std::filesystem::path& path) {
  SocketAddress address;
  address.addr.sun_family = AF_UNIX;
  std::string text = path.string();
  if (text.size() >= sizeof(address.addr.sun_path)) {
    // O_PATH opens the folder only as a reference for the name below.
    address.folder = UniqueFd(::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (address.folder.get() < 0) return Error::from_errno(errno, "open " + path.parent_path().string());
    text = "/proc/self/fd/" + std::to_string(address.folder.get()) + "/" + path.filename().string();
    if (text.size() >= sizeof(address.addr.sun_path)) return Error("socket name too long: " + path.string());
  }
  // Copies the NUL as well.
  std::memcpy(address.addr.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// SO_PEERCRED gives the peer's uid, which is compared with this process's effective uid.
bool peer_is_this_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

// Splits milliseconds: 1500 ms gives 1 s and 500000 µs. If setsockopt fails, reads have no time
// limit.
void set_receive_timeout(int fd, std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = timeout.count() / 1000;
  tv.tv_usec = (timeout.count() % 1000) * 1000;
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
}

Status send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a vanished peer into an EPIPE error rather than SIGPIPE. Partial sends
    // loop until everything is sent.
    ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno(errno, "send");
    }
    data.remove_prefix(static_cast<size_t>(sent));
  }
  return {};
}

// Everything the peer sends until it shuts its side, at most `limit` bytes.
ErrorOr<std::string> receive_all(int fd, size_t limit) {
  std::string data;
  char buffer[4096];
  for (;;) {
    ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno(errno, "receive");
    }
    if (got == 0) return data;
    data.append(buffer, static_cast<size_t>(got));
    // Checked after appending, so exactly `limit` bytes pass. With the receipt's limit of 2, "ok"
    // passes and a third byte fails.
    if (data.size() > limit) return Error("the message is too large");
  }
}

std::string encode(const HandOver& message) {
  // Compact output; the replace handler swaps invalid UTF-8 in arguments for a replacement
  // character instead of throwing.
  return Json{{"args", message.args}, {"cwd", message.cwd}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

ErrorOr<HandOver> decode(const std::string& text) {
  // Parsing without exceptions gives a discarded value for bad text; it is not an object, so it is
  // refused.
  Json json = Json::parse(text, nullptr, false);
  if (!json.is_object() || !json["args"].is_array() || !json["cwd"].is_string()) return Error("not a hand-over");
  HandOver message;
  for (const auto& arg : json["args"]) {
    if (!arg.is_string()) return Error("not a hand-over");
    message.args.push_back(arg.get<std::string>());
  }
  message.cwd = json["cwd"].get<std::string>();
  return message;
}

class SingleInstancePlugin : public Plugin {
 public:
  SingleInstancePlugin(std::filesystem::path dir, SecondStartCallback callback)
      : dir_(std::move(dir)), callback_(std::move(callback)) {}

  std::string_view name() const override { return kSingleInstancePluginName; }

  // A null listener from `claim` means another process holds the lock, so this one hands over and
  // exits without returning.
  Status init(const AppHandle& app) override {
    const std::string& identifier = app.context().config.identifier;
    if (identifier.empty()) return Error("the single-instance rendezvous needs an application identifier");
    RendezvousPaths paths = rendezvous_paths(dir_, identifier);
    auto listener = TRY(InstanceListener::claim(paths));
    if (!listener) hand_over_and_exit(paths.socket);
    // Runs on the listener thread; the callback is posted to the main thread and the post's result
    // is ignored.
    TRY(listener->listen([app, callback = callback_](HandOver message) {
      // The loop may have ended meanwhile; then nobody is left to focus.
      (void)app.run_on_main([app, callback, message = std::move(message)] {
        if (callback) callback(app, message.args, message.cwd);
      });
    }));
    listener_ = std::move(listener);
    return {};
  }

  void on_before_exit() override {
    if (listener_) listener_->release();
  }

 private:
  // A current-folder error leaves `cwd` empty. The exit code is 0 even when the hand-over failed,
  // and _exit skips destructors after the flush.
  [[noreturn]] static void hand_over_and_exit(const std::filesystem::path& socket) {
    std::error_code ignored;
    HandOver message{own_command_line(), std::filesystem::current_path(ignored).string()};
    Status sent = hand_over(socket, message, kPeerTimeout);
    if (sent.is_error())
      std::fprintf(stderr, "Another instance is running, but the hand-over to it failed: %s\n",
                   sent.error().message().c_str());
    std::fflush(nullptr);
    _exit(0);
  }

  const std::filesystem::path dir_;
  const SecondStartCallback callback_;
  std::unique_ptr<InstanceListener> listener_;
};

}  // namespace

// Only an absolute XDG_RUNTIME_DIR is used; unset, empty or relative values fall back.
std::filesystem::path rendezvous_dir(const char* xdg_runtime_dir, const std::filesystem::path& fallback) {
  if (xdg_runtime_dir && xdg_runtime_dir[0] == '/') return xdg_runtime_dir;
  return fallback;
}

// Both rendezvous files sit in `dir`, named by the identifier plus a fixed suffix.
RendezvousPaths rendezvous_paths(const std::filesystem::path& dir, std::string_view identifier) {
  std::string name(identifier);
  return {dir / (name + "-sim"), dir / (name + "-sic")};
}

InstanceListener::InstanceListener(RendezvousPaths paths, int lock_fd) : paths_(std::move(paths)), lock_fd_(lock_fd) {}

InstanceListener::~InstanceListener() { release(); }

// The lock file is created with mode 0600. EWOULDBLOCK means another process holds the lock, which
// gives a null listener rather than an error. Early returns close the descriptor through UniqueFd;
// on success it passes to the listener.
ErrorOr<std::unique_ptr<InstanceListener>> InstanceListener::claim(const RendezvousPaths& paths) {
  std::error_code error;
  std::filesystem::create_directories(paths.lock.parent_path(), error);
  if (error) return Error("create " + paths.lock.parent_path().string() + ": " + error.message());
  UniqueFd lock(::open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock.get() < 0) return Error::from_errno(errno, "open " + paths.lock.string());
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::unique_ptr<InstanceListener>();
    return Error::from_errno(errno, "lock " + paths.lock.string());
  }
  return std::unique_ptr<InstanceListener>(new InstanceListener(paths, lock.release()));
}

Status InstanceListener::listen(std::function<void(HandOver)> deliver) {
  // Only the holder of the lock touches the socket file, so one left behind
  // by a crashed instance can go.
  ::unlink(paths_.socket.c_str());
  SocketAddress address = TRY(socket_address(paths_.socket));
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return Error::from_errno(errno, "socket");
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address.addr), sizeof(address.addr)) != 0)
    return Error::from_errno(errno, "bind " + paths_.socket.string());
  (void)::chmod(paths_.socket.c_str(), 0600);
  if (::listen(fd.get(), 8) != 0) return Error::from_errno(errno, "listen " + paths_.socket.string());
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) return Error::from_errno(errno, "pipe");
  // The socket moves into the member only after every step has succeeded, so an early return
  // closes it.
  listen_fd_ = fd.release();
  // The thread uses `this`; `release`, which the destructor also calls, joins it before the
  // members go away.
  thread_ = TRY(Thread::spawn({"single-instance"}, [this, deliver = std::move(deliver)] { serve(deliver); }));
  return {};
}

// Peers are served one at a time, so a slow one holds up the rest for up to kPeerTimeout. Peers of
// another user and oversized or malformed messages are dropped without a receipt, so their
// sender's `hand_over` fails. A readable stop pipe, or a poll error other than EINTR, ends the
// loop.
void InstanceListener::serve(const std::function<void(HandOver)>& deliver) {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) return;
    UniqueFd peer(::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC));
    if (peer.get() < 0 || !peer_is_this_user(peer.get())) continue;
    set_receive_timeout(peer.get(), kPeerTimeout);
    auto text = receive_all(peer.get(), kMaxHandOverBytes);
    if (text.is_error()) continue;
    auto message = decode(text.value());
    if (message.is_error()) continue;
    // The receipt goes out after `deliver` returns, but `deliver` only posts the callback, which
    // may not have run yet.
    deliver(message.release_value());
    (void)send_all(peer.get(), kReceipt);
  }
}

// Each resource is reset after it is freed, so a second call does nothing. The byte written to the
// stop pipe wakes `poll` in `serve`.
void InstanceListener::release() {
  if (thread_) {
    (void)!::write(stop_pipe_[1], "x", 1);
    thread_->join();
    thread_.reset();
  }
  for (int& fd : stop_pipe_) {
    if (fd >= 0) ::close(std::exchange(fd, -1));
  }
  if (listen_fd_ >= 0) {
    ::unlink(paths_.socket.c_str());
    ::close(std::exchange(listen_fd_, -1));
  }
  // Closing the only descriptor of the lock file releases the lock. The file
  // stays: removing it could split a later claim across two files.
  if (lock_fd_ >= 0) ::close(std::exchange(lock_fd_, -1));
}

// Retries every 50 ms while the socket is missing or refuses connections, which covers a first
// instance that holds the lock but is not listening yet. The address is rebuilt on each try, and
// reassigning `fd` closes the previous socket.
Status hand_over(const std::filesystem::path& socket, const HandOver& message, std::chrono::milliseconds patience) {
  auto deadline = std::chrono::steady_clock::now() + patience;
  UniqueFd fd;
  for (;;) {
    SocketAddress address = TRY(socket_address(socket));
    fd = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return Error::from_errno(errno, "socket");
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address.addr), sizeof(address.addr)) == 0) break;
    int err = errno;
    bool not_listening_yet = err == ENOENT || err == ECONNREFUSED;
    if (!not_listening_yet || std::chrono::steady_clock::now() >= deadline)
      return Error::from_errno(err, "connect " + socket.string());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!peer_is_this_user(fd.get())) return Error("the instance at " + socket.string() + " belongs to another user");
  TRY(send_all(fd.get(), encode(message)));
  ::shutdown(fd.get(), SHUT_WR);
  set_receive_timeout(fd.get(), kPeerTimeout);
  // Allows only the receipt's two bytes.
  auto receipt = receive_all(fd.get(), kReceipt.size());
  if (receipt.is_error() || receipt.value() != kReceipt) return Error("the running instance did not confirm the hand-over");
  return {};
}

std::shared_ptr<Plugin> single_instance_plugin_in(std::filesystem::path dir, SecondStartCallback on_second_start) {
  return std::make_shared<SingleInstancePlugin>(std::move(dir), std::move(on_second_start));
}

}  // namespace webframe::detail

namespace webframe {

// Uses XDG_RUNTIME_DIR when it holds an absolute path, otherwise `fallback_dir`.
std::shared_ptr<Plugin> single_instance_plugin(const std::filesystem::path& fallback_dir,
                                               SecondStartCallback on_second_start) {
  return detail::single_instance_plugin_in(detail::rendezvous_dir(std::getenv("XDG_RUNTIME_DIR"), fallback_dir),
                                           std::move(on_second_start));
}

}  // namespace webframe

#include "webframe/testing/recording_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "webframe/panic.h"

namespace webframe::testing {
namespace {

// A head that still has no blank line after reaching this size is dropped with no answer.
constexpr size_t kMaxHead = 64 * 1024;

void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // Errors end the send silently; MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
}

// Returns -1 when the socket cannot be made or the connect fails, closing any socket that was
// made.
int connect_loopback(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// The port of "127.0.0.1:<port>" or "localhost:<port>"; nothing for any
// other authority.
std::optional<uint16_t> loopback_port(std::string_view authority) {
  for (std::string_view host : {"127.0.0.1:", "localhost:"}) {
    if (!authority.starts_with(host)) continue;
    std::string_view digits = authority.substr(host.size());
    unsigned port = 0;
    for (char c : digits) {
      if (c < '0' || c > '9' || port > 65535) return std::nullopt;
      port = port * 10 + static_cast<unsigned>(c - '0');
    }
    if (digits.empty() || port == 0 || port > 65535) return std::nullopt;
    return static_cast<uint16_t>(port);
  }
  return std::nullopt;
}

}  // namespace

struct RecordingProxy::State {
  int listener = -1;
  uint16_t port = 0;
  // Written once to wake every poll when the proxy stops.
  std::array<int, 2> stop_pipe{-1, -1};
  std::thread acceptor;

  mutable std::mutex mutex;
  std::vector<std::string> lines;
  std::vector<std::thread> connections;

  // Waits until `fd` is readable; false once the proxy stops.
  bool wait_readable(int fd) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
    // A failing poll counts as stopping too.
    return ::poll(fds, 2, -1) > 0 && !(fds[1].revents & POLLIN);
  }

  void accept_loop() {
    while (wait_readable(listener)) {
      int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      // A failed accept is skipped; the loop ends only when the proxy stops.
      if (client < 0) continue;
      std::lock_guard lock(mutex);
      // Each connection thread closes its own client socket; the list is kept so the destructor
      // can join them all.
      connections.emplace_back([this, client] {
        serve(client);
        ::close(client);
      });
    }
  }

  void serve(int client) {
    std::string head;
    size_t end = std::string::npos;
    char buffer[16384];
    while (end == std::string::npos && head.size() < kMaxHead) {
      if (!wait_readable(client)) return;
      ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      head.append(buffer, static_cast<size_t>(got));
      end = head.find("\r\n\r\n");
    }
    if (end == std::string::npos) return;
    const std::string line = head.substr(0, head.find("\r\n"));
    {
      std::lock_guard lock(mutex);
      // The line is recorded before it is checked, so malformed and refused requests appear as
      // well.
      lines.push_back(line);
    }
    const size_t space = line.find(' ');
    const size_t second = line.find(' ', space + 1);
    if (space == std::string::npos || second == std::string::npos) return send_all(client, "HTTP/1.1 400 Bad Request\r\n\r\n");
    const std::string method = line.substr(0, space);
    std::string target = line.substr(space + 1, second - space - 1);
    std::string authority = target;
    std::string rest_of_request;
    if (method != "CONNECT") {
      if (!target.starts_with("http://")) return send_all(client, "HTTP/1.1 400 Bad Request\r\n\r\n");
      authority = target.substr(7, target.find('/', 7) - 7);
      std::string path = target.find('/', 7) == std::string::npos ? "/" : target.substr(target.find('/', 7));
      rest_of_request = method + " " + path + line.substr(second) + head.substr(line.size());
    }
    auto port = loopback_port(authority);
    int upstream = port ? connect_loopback(*port) : -1;
    // Any host other than the two loopback names, or a refused connect, gets 502.
    if (upstream < 0) return send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
    if (method == "CONNECT") {
      send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n");
      // Bytes the client sent after the CONNECT head were already read into head, so they are
      // passed on first.
      send_all(upstream, head.substr(end + 4));
    } else {
      send_all(upstream, rest_of_request);
    }
    relay(client, upstream);
    ::close(upstream);
  }

  // Copies both ways until either side closes or the proxy stops.
  void relay(int a, int b) const {
    char buffer[16384];
    for (;;) {
      pollfd fds[3] = {{a, POLLIN, 0}, {b, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
      // Once poll fails or the stop pipe wakes it, the relay ends and the caller and the
      // connection thread close both sockets.
      if (::poll(fds, 3, -1) <= 0 || (fds[2].revents & POLLIN)) return;
      for (int i = 0; i < 2; ++i) {
        if (!fds[i].revents) continue;
        ssize_t got = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
        // End of stream or an error on either side ends the relay for both.
        if (got <= 0) return;
        send_all(fds[1 - i].fd, std::string_view(buffer, static_cast<size_t>(got)));
      }
    }
  }
};

std::unique_ptr<RecordingProxy> RecordingProxy::start() {
  auto state = std::make_unique<State>();
  if (::pipe2(state->stop_pipe.data(), O_CLOEXEC) != 0) panic("recording proxy: no pipe");
  state->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Binding to port 0 on the loopback address lets the system pick; getsockname reads the choice
  // back.
  if (state->listener < 0 || ::bind(state->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(state->listener, 64) != 0 ||
      ::getsockname(state->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    panic("recording proxy: cannot listen");
  state->port = ntohs(address.sin_port);
  // The raw pointer stays valid because the destructor joins this thread before state_ is freed.
  state->acceptor = std::thread([raw = state.get()] { raw->accept_loop(); });
  return std::unique_ptr<RecordingProxy>(new RecordingProxy(std::move(state)));
}

RecordingProxy::RecordingProxy(std::unique_ptr<State> state) : state_(std::move(state)) {}

// The byte written to the stop pipe is never read, so every wait_readable and relay poll, current
// or later, returns at once and each thread ends.
RecordingProxy::~RecordingProxy() {
  (void)!::write(state_->stop_pipe[1], "x", 1);
  state_->acceptor.join();
  // The acceptor has ended, so the list no longer grows.
  for (auto& connection : state_->connections) connection.join();
  ::close(state_->listener);
  ::close(state_->stop_pipe[0]);
  ::close(state_->stop_pipe[1]);
}

std::string RecordingProxy::url() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

std::vector<std::string> RecordingProxy::request_lines() const {
  std::lock_guard lock(state_->mutex);
  // Returns a copy taken under the lock, so callers can read it while connections keep recording.
  return state_->lines;
}

}  // namespace webframe::testing

#include "http/guarded_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cerrno>
#include <cstring>

#include "http/worker_pool.h"

namespace devbackend {
namespace {

using Clock = std::chrono::steady_clock;

// Waits until `fd` has one of `events` or `deadline` passes; a hang-up or an
// error counts as ready, so that the following call reports it.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

void Address(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

// One connection's socket, read through a buffer (httplib reads request
// heads a byte at a time) and against the current request's deadline.
class DeadlineStream final : public httplib::Stream {
 public:
  DeadlineStream(int fd, std::chrono::milliseconds write_timeout)
      : fd_(fd), write_timeout_(write_timeout) {}

  void set_read_deadline(Clock::time_point deadline) { read_deadline_ = deadline; }

  // Whether a request begins within `timeout`: bytes already buffered (a
  // pipelined request), or bytes or an end on the socket.
  bool AwaitRequest(std::chrono::milliseconds timeout) const {
    return start_ < end_ || WaitFor(fd_, POLLIN, Clock::now() + timeout);
  }

  bool is_readable() const override {
    return start_ < end_ || WaitFor(fd_, POLLIN, read_deadline_);
  }

  bool is_writable() const override { return WaitFor(fd_, POLLOUT, Clock::now() + write_timeout_); }

  // Whether a read ran into the deadline: what is left of that request is
  // still on the connection, so nothing more can be read from it.
  bool expired() const { return expired_; }

  // Bytes handed to httplib so far on this connection.
  size_t consumed() const { return consumed_; }

  // Reads and drops `count` bytes within the read deadline.
  bool Skip(size_t count) {
    char sink[4096];
    while (count > 0) {
      const ssize_t got = read(sink, std::min(count, sizeof sink));
      if (got <= 0) return false;
      count -= static_cast<size_t>(got);
    }
    return true;
  }

  ssize_t read(char* ptr, size_t size) override {
    if (start_ == end_) {
      if (!WaitFor(fd_, POLLIN, read_deadline_)) {
        expired_ = true;
        return -1;
      }
      ssize_t got;
      do {
        got = ::recv(fd_, buffer_.data(), buffer_.size(), 0);
      } while (got < 0 && errno == EINTR);
      if (got <= 0) return got;
      start_ = 0;
      end_ = static_cast<size_t>(got);
    }
    const size_t n = std::min(size, end_ - start_);
    std::memcpy(ptr, buffer_.data() + start_, n);
    start_ += n;
    consumed_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t sent;
    do {
      sent = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) Address(address, ip, port);
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) Address(address, ip, port);
  }

  socket_t socket() const override { return fd_; }

 private:
  const int fd_;
  const std::chrono::milliseconds write_timeout_;
  Clock::time_point read_deadline_;
  std::array<char, 16 * 1024> buffer_{};
  size_t start_ = 0;
  size_t end_ = 0;
  size_t consumed_ = 0;
  bool expired_ = false;
};

uint64_t ContentLength(const httplib::Request& req) {
  const std::string text = req.get_header_value("Content-Length");
  uint64_t length = 0;
  std::from_chars(text.data(), text.data() + text.size(), length);
  return length;
}

// A request's body as far as httplib read it. An answer given before the
// body is read (a refused token, a forced error, a body over the size limit)
// leaves the rest on the connection, where it would be parsed as the next
// request's head: that request would get a 400 and lose its connection.
class RequestBody {
 public:
  RequestBody() = default;
  RequestBody(const httplib::Request& req, size_t consumed_at_head)
      : begin_(consumed_at_head),
        chunked_(req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos),
        length_(ContentLength(req)) {}

  // Skips what is left of the body, up to `limit` bytes; false when the
  // connection cannot carry another request. Where a chunked body ends is
  // only known by parsing it, so such a connection is ended.
  bool SkipRest(DeadlineStream& stream, size_t limit) const {
    if (chunked_) return false;
    const size_t read = stream.consumed() - begin_;
    if (read >= length_) return true;
    return length_ - read <= limit && stream.Skip(length_ - read);
  }

 private:
  size_t begin_ = 0;
  bool chunked_ = false;
  uint64_t length_ = 0;
};

}  // namespace

GuardedServer::GuardedServer(HttpLimits limits) : limits_(limits) {
  new_task_queue = [workers = limits.workers] { return new WorkerPool(workers); };
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
  DeadlineStream stream(sock, limits_.write_timeout);
  bool served = false;
  for (size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
    if (!stream.AwaitRequest(limits_.idle_timeout)) break;
    // The head's time counts from its first byte; the body's from the end
    // of the head, which is when httplib hands the request to `setup`.
    stream.set_read_deadline(Clock::now() + limits_.head_timeout);
    RequestBody body;
    const auto start_body = [&](httplib::Request& req) {
      stream.set_read_deadline(Clock::now() + limits_.body_timeout);
      body = RequestBody(req, stream.consumed());
    };
    bool connection_closed = false;
    served = process_request(stream, left == 1, connection_closed, start_body);
    if (!served || connection_closed || stream.expired() || !body.SkipRest(stream, limits_.unread_body_skip)) break;
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return served;
}

}  // namespace devbackend

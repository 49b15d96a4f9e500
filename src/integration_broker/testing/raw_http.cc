/*
 * Sends and reads raw HTTP bytes over loopback TCP. A RawConnection keeps received bytes in
 * pending_, and read_response cuts one response off its front, leaving any later bytes for the
 * next call, so pipelined answers can be read one at a time. RawResponse::header scans the stored
 * head, and raw_request wraps one connect, send and read. unused_port asks the kernel for a free
 * loopback port.
 */
#include "integration_broker/testing/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "base/file_descriptor.h"

namespace tavrin::testing {

std::optional<std::string> RawResponse::header(std::string_view name) const {
  // Scanning starts at the first CRLF, which skips the status line.
  size_t line_start = head.find("\r\n");
  while (line_start != std::string::npos && line_start + 2 < head.size()) {
    size_t begin = line_start + 2;
    size_t end = head.find("\r\n", begin);
    std::string_view line(head.data() + begin, (end == std::string::npos ? head.size() : end) - begin);
    size_t colon = line.find(':');
    // The colon must sit exactly at name.size(): for "Content-Length: 12" it is at 14, the length
    // of "Content-Length", so a space before the colon means no match.
    if (colon == name.size() && ::strncasecmp(line.data(), name.data(), name.size()) == 0) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      return std::string(value);
    }
    line_start = end;
  }
  return std::nullopt;
}

RawConnection::RawConnection(uint16_t port) {
  fd_ = FileDescriptor(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A socket that could not be created fails here too, as an invalid descriptor.
  if (!fd_.valid() || ::connect(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("cannot connect to port " + std::to_string(port));
}

RawConnection::~RawConnection() = default;

bool RawConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // would end the test process; partial sends loop.
    ssize_t sent = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

void RawConnection::reset() {
  // Lingering on with a zero timeout makes close send a reset instead of an orderly shutdown.
  linger abort{1, 0};
  ::setsockopt(fd_.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  fd_.close();
}

bool RawConnection::fill(std::chrono::milliseconds timeout) {
  pollfd ready{fd_.get(), POLLIN, 0};
  // The timeout applies to each fill, not to a whole response.
  if (::poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char buffer[16384];
  ssize_t got = ::recv(fd_.get(), buffer, sizeof buffer, 0);
  // recv returns 0 on an orderly close from the peer.
  if (got <= 0) return false;
  pending_.append(buffer, static_cast<size_t>(got));
  return true;
}

std::optional<RawResponse> RawConnection::read_response(bool head_only, std::chrono::milliseconds timeout) {
  size_t end;
  while ((end = pending_.find("\r\n\r\n")) == std::string::npos)
    if (!fill(timeout)) return std::nullopt;
  RawResponse response;
  response.head = pending_.substr(0, end);
  pending_.erase(0, end + 4);
  // Characters 9 to 11 of "HTTP/1.1 200 OK" give 200; non-digits there make stoi throw.
  response.status = std::stoi(response.head.substr(9, 3));
  size_t length = 0;
  // Without a Content-Length, or with head_only, the body is empty and any remaining bytes stay
  // pending.
  if (auto declared = response.header("Content-Length"); declared && !head_only) length = std::stoul(*declared);
  while (pending_.size() < length)
    if (!fill(timeout)) return std::nullopt;
  response.body = pending_.substr(0, length);
  pending_.erase(0, length);
  return response;
}

// Discards whatever arrives; a close or an error from recv counts as closed, and reaching the
// deadline does not.
bool RawConnection::closed_by_peer(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{fd_.get(), POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    ssize_t got = ::recv(fd_.get(), buffer, sizeof buffer, 0);
    if (got <= 0) return true;
  }
}

std::optional<RawResponse> raw_request(uint16_t port, std::string_view request, bool head_only) {
  RawConnection connection(port);
  // The result of the send is ignored; a failed send shows up as no response.
  connection.send(request);
  return connection.read_response(head_only);
}

// Binding to port 0 lets the kernel choose a port; the socket never listens and is closed on
// return.
uint16_t unused_port() {
  FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

}  // namespace tavrin::testing

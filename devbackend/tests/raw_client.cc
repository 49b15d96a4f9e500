/*
 * Connects to a loopback port over TCP and lets a test write raw bytes and read them back until a
 * condition, a close or a deadline. SlowHeads opens several such clients at once, sends each its
 * request line, then starts one background thread that adds a header line to every client on each
 * interval until the object is destroyed.
 */
#include "tests/raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace devbackend::testing {

RawClient::RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed socket or a refused connect leaves connected_ false instead of throwing; fd_ is kept
  // either way and closed by the destructor.
  connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

RawClient::~RawClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawClient::Send(const std::string& bytes) {
  // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE in the
  // test process; a partial write also counts as false.
  return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

std::string RawClient::ReadUntil(const std::function<bool(const std::string&)>& done,
                                 std::chrono::milliseconds limit) {
  std::string got;
  const auto until = std::chrono::steady_clock::now() + limit;
  // closed_ persists, so once the server has closed, every later call returns an empty string at
  // once.
  while (!closed_ && !done(got) && std::chrono::steady_clock::now() < until) {
    pollfd p{fd_, POLLIN, 0};
    // The 50 ms poll bounds how late the deadline is noticed when nothing arrives: a 1000 ms limit
    // means about 20 polls.
    if (::poll(&p, 1, 50) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    // Zero is an orderly shutdown and a negative value an error; both are treated as the server
    // having ended the connection.
    if (n <= 0) {
      closed_ = true;
      break;
    }
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

bool RawClient::EndedByServer(std::chrono::milliseconds limit) {
  // The condition never holds, so this reads and discards data for the whole limit unless the
  // server closes first.
  ReadUntil([](const std::string&) { return false; }, limit);
  return closed_;
}

SlowHeads::SlowHeads(int port, size_t count, const std::string& request_line,
                     std::chrono::milliseconds interval) {
  for (size_t i = 0; i < count; ++i) {
    clients_.push_back(std::make_unique<RawClient>(port));
    clients_.back()->Send(request_line);
  }
  // The thread starts only after every client exists, so clients_ never changes while the thread
  // walks it.
  trickle_ = std::thread([this, interval] {
    while (trickling_) {
      for (auto& client : clients_) client->Send("X-Slow: 1\r\n");
      std::this_thread::sleep_for(interval);
    }
  });
}

SlowHeads::~SlowHeads() {
  trickling_ = false;
  // Joining here, before the members are destroyed, keeps the thread from touching clients that
  // are gone; this can take up to one interval.
  trickle_.join();
}

bool SlowHeads::all_connected() const {
  for (const auto& client : clients_) {
    if (!client->connected()) return false;
  }
  return true;
}

}  // namespace devbackend::testing

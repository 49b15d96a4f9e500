#include "integration_broker/testing/stub_backend.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace tavrin::testing {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

StubBackend::StubBackend() {
  listener_ = FileDescriptor(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener_.get(), 16);
  socklen_t size = sizeof address;
  ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  // The thread starts only after port_ is known.
  thread_ = std::thread([this] { serve(); });
}

StubBackend::~StubBackend() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopping_changed_.notify_all();
  // Wakes the blocked accept.
  ::shutdown(listener_.get(), SHUT_RDWR);
  // serve returns either through the failed accept or through the hang wait woken above.
  thread_.join();
}

void StubBackend::answer_with(unsigned status) {
  std::lock_guard lock(mutex_);
  status_ = status;
}

void StubBackend::hang() {
  std::lock_guard lock(mutex_);
  hang_ = true;
}

std::vector<StubBackend::Request> StubBackend::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void StubBackend::serve() {
  boost::asio::io_context io;
  for (;;) {
    int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    // Fails once the listener is shut down, which ends serving.
    if (fd < 0) return;
    // The socket takes over the descriptor and closes it when the loop turns.
    tcp::socket socket(io, tcp::v4(), fd);
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    beast::error_code error;
    http::read(socket, buffer, request, error);
    // A request that cannot be parsed is dropped and not recorded.
    if (error) continue;
    Request seen{std::string(request.method_string()), std::string(request.target()), {}, request.body()};
    for (const auto& field : request) seen.headers.emplace_back(field.name_string(), field.value());
    std::unique_lock lock(mutex_);
    requests_.push_back(std::move(seen));
    if (hang_) {
      // The connection is held open unanswered until destruction, and no later connection is
      // accepted.
      stopping_changed_.wait(lock, [&] { return stopping_; });
      return;
    }
    // The status is read under the lock, which is released before writing so requests() is not
    // held up by the write.
    http::response<http::string_body> response{static_cast<http::status>(status_), 11};
    lock.unlock();
    // One request per connection: the answer announces that the connection closes.
    response.keep_alive(false);
    response.prepare_payload();
    http::write(socket, response, error);
  }
}

}  // namespace tavrin::testing

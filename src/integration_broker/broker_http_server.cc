#include "integration_broker/broker_http_server.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <time.h>

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <set>

#include "base/file_descriptor.h"

namespace tavrin {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using webframe::Error;
using webframe::ErrorOr;
using webframe::Status;

constexpr int kListenBacklog = 128;
// After an answer that left the request body unread, the connection is shut
// for sending and what the client still sends is discarded for a while
// before closing; closing at once with unread data makes the kernel reset the
// connection, and the client could lose the answer.
constexpr auto kLingerTimeout = std::chrono::seconds(2);
constexpr size_t kMaxLingerBytes = 1024 * 1024;
// Wait before accepting again after a failed accept (out of descriptors).
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);
constexpr const char* kServerName = "Tavrin";
constexpr const char* kStopped = "the integration server has stopped";

// The date in the form HTTP wants ("Sun, 06 Nov 1994 08:49:37 GMT"), written
// without strftime, whose names follow the process's locale.
std::string http_date() {
  static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t now = ::time(nullptr);
  struct tm utc {};
  ::gmtime_r(&now, &utc);
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday % 7], utc.tm_mday,
                kMonths[utc.tm_mon % 12], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

// Descriptors must not leak into child processes (the backend is started
// while the broker may already listen).
void set_close_on_exec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

class Connection;

}  // namespace

struct IntegrationServer::Impl {
  explicit Impl(BrokerServerLimits limits) : limits(limits) {}
  const BrokerServerLimits limits;
  net::io_context io{1};
  tcp::acceptor acceptor{io};
  net::steady_timer accept_retry{io};
  uint16_t port = 0;
  std::optional<webframe::Thread> io_thread;
  std::optional<webframe::Thread> serving_thread;

  // Shared between the I/O thread and the serving side.
  std::mutex mutex;
  std::condition_variable queue_changed;
  std::deque<std::shared_ptr<Connection>> queue;  // heads read, waiting for `receive`
  bool stopped = false;                           // no more I/O work is taken

  // I/O thread only.
  std::set<std::shared_ptr<Connection>> live;
  bool accepting_paused = false;
  bool closing = false;

  // Queues `job` for the I/O thread; false once the server stopped.
  bool post(std::function<void()> job) {
    std::lock_guard lock(mutex);
    if (stopped) return false;
    net::post(io, std::move(job));
    return true;
  }

  void enqueue(std::shared_ptr<Connection> connection) {
    {
      std::lock_guard lock(mutex);
      if (stopped) return;
      queue.push_back(std::move(connection));
    }
    queue_changed.notify_one();
  }

  void accept();
  // Makes room for a new connection at capacity by closing the one that has
  // waited longest without bringing a request; false when every connection
  // holds a request, in which case new ones wait in the backlog.
  bool make_room();
  std::shared_ptr<Connection> oldest_idle() const;
  // Accepts again after a pause, once there is or can be room.
  void resume_accepting();
  void connection_finished(const std::shared_ptr<Connection>& connection);
  void close_everything();
  // Stops taking I/O work (once), has the I/O thread close everything, wakes
  // `receive` and waits for the I/O thread to end. With `serving`, also hands
  // out the adopted serving thread, taken under the same lock.
  void stop(std::optional<webframe::Thread>* serving = nullptr);
};

namespace {

// One client connection. Lives on the I/O thread; while its request is with
// the serving thread, nothing on the I/O thread touches its parser.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(IntegrationServer::Impl& server, tcp::socket socket)
      : server_(server), stream_(std::move(socket)) {}

  using Parser = http::request_parser<http::buffer_body>;
  const Parser& parser() const { return *parser_; }

  void read_head() {
    if (server_.closing) return finish();
    idle_since_ = net::steady_timer::clock_type::now();
    server_.resume_accepting();
    parser_.emplace();
    // Limits on the body are the serving thread's business. (No limit is
    // spelled as the largest one: this Beast compares a declared length with
    // an absent limit as "too large".)
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    continue_sent_ = false;
    stream_.expires_after(server_.limits.head_timeout);
    http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code error, size_t) {
      // A connection that closes, stalls or sends something that is not an
      // HTTP request gets no answer: it simply ends.
      if (error || self->server_.closing) return self->finish();
      self->idle_since_.reset();
      self->server_.enqueue(self);
    });
  }

  using BodyPromise = std::promise<ErrorOr<std::string>>;

  void read_body(size_t limit, std::shared_ptr<BodyPromise> done) {
    // One limit for the whole body: a limit per read would let a client that
    // sends a byte now and then hold the one serving thread for ever.
    body_deadline_ = net::steady_timer::clock_type::now() + server_.limits.body_timeout;
    auto body = std::make_shared<std::string>(limit, '\0');
    auto& request = parser_->get();
    bool wants_continue = request.version() >= 11 && !parser_->is_done() &&
                          beast::iequals(request[http::field::expect], "100-continue");
    if (!wants_continue || continue_sent_) return read_more(body, 0, std::move(done));
    continue_sent_ = true;
    static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
    stream_.expires_after(server_.limits.write_timeout);
    net::async_write(stream_, net::buffer(kContinue, sizeof kContinue - 1),
                     [self = shared_from_this(), body, done](beast::error_code error, size_t) mutable {
                       if (error) return self->fail_body(error, std::move(done));
                       self->read_more(std::move(body), 0, std::move(done));
                     });
  }

  using SendPromise = std::promise<Status>;

  void respond(const BrokerAnswer& answer, std::shared_ptr<SendPromise> done) {
    const auto& request = parser_->get();
    // A body left on the connection cannot be skipped reliably, so such a
    // connection is not reused.
    bool keep_alive = request.keep_alive() && parser_->is_done() && !server_.closing;
    struct Outgoing {
      http::response<http::string_body> response;
      std::optional<http::response_serializer<http::string_body>> serializer;
    };
    auto out = std::make_shared<Outgoing>();
    auto& response = out->response;
    response.version(request.version());
    response.result(answer.status);
    response.set(http::field::server, kServerName);
    response.set(http::field::date, http_date());
    if (answer.json_body) {
      response.set(http::field::content_type, "application/json");
      response.body() = *answer.json_body;
    }
    response.keep_alive(keep_alive);
    // A 204 carries no body and so no length either.
    if (answer.json_body) response.prepare_payload();
    out->serializer.emplace(response);
    auto sent = [self = shared_from_this(), out, keep_alive, done](beast::error_code error, size_t) {
      if (error) {
        done->set_value(Error("client gone"));
        return self->finish();
      }
      done->set_value(Status{});
      if (keep_alive) return self->read_head();
      self->linger();
    };
    stream_.expires_after(server_.limits.write_timeout);
    // The answer to HEAD carries the head only, its Content-Length included.
    if (request.method() == http::verb::head)
      http::async_write_header(stream_, *out->serializer, std::move(sent));
    else
      http::async_write(stream_, *out->serializer, std::move(sent));
  }

  // Since when the connection has waited for a request head (or lingered
  // after its last answer); nothing while it holds a request or is closed.
  std::optional<net::steady_timer::time_point> idle_since() const { return idle_since_; }

  // Closes the socket; whatever the connection waits for fails, and that
  // handler lets the connection go.
  void close() {
    idle_since_.reset();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  // Closes the socket and lets the connection go (it waits for nothing).
  void finish() {
    close();
    server_.connection_finished(shared_from_this());
  }

 private:
  void read_more(std::shared_ptr<std::string> body, size_t got, std::shared_ptr<BodyPromise> done) {
    if (parser_->is_done() || got == body->size()) {
      body->resize(got);
      done->set_value(std::move(*body));
      return;
    }
    auto& window = parser_->get().body();
    window.data = body->data() + got;
    window.size = body->size() - got;
    window.more = true;
    stream_.expires_at(body_deadline_);
    http::async_read_some(stream_, buffer_, *parser_,
                          [self = shared_from_this(), body, done](beast::error_code error, size_t) mutable {
                            size_t got = body->size() - self->parser_->get().body().size;
                            // A full window is how the parser asks for more room.
                            if (error == http::error::need_buffer) error = {};
                            if (error) return self->fail_body(error, std::move(done));
                            self->read_more(std::move(body), got, std::move(done));
                          });
  }

  void fail_body(beast::error_code error, std::shared_ptr<BodyPromise> done) {
    done->set_value(Error(error.message()));
    // The connection is useless now; the answer still gets its chance.
    broken_ = true;
  }

  void linger() {
    if (broken_) return finish();
    idle_since_ = net::steady_timer::clock_type::now();
    server_.resume_accepting();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kLingerTimeout);
    drain(0);
  }

  void drain(size_t discarded) {
    if (server_.closing || discarded >= kMaxLingerBytes) return finish();
    stream_.async_read_some(net::buffer(discard_),
                            [self = shared_from_this(), discarded](beast::error_code error, size_t n) {
                              if (error) return self->finish();
                              self->drain(discarded + n);
                            });
  }

  IntegrationServer::Impl& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<Parser> parser_;
  bool continue_sent_ = false;
  bool broken_ = false;
  std::optional<net::steady_timer::time_point> idle_since_;
  net::steady_timer::time_point body_deadline_;
  std::array<char, 4096> discard_{};
};

// The serving thread's view of one queued connection.
class ServerExchange : public BrokerExchange {
 public:
  ServerExchange(IntegrationServer::Impl& server, std::shared_ptr<Connection> connection)
      : server_(server), connection_(std::move(connection)) {}

  ~ServerExchange() override {
    if (!answered_) server_.post([connection = connection_] { connection->finish(); });
  }

  std::string_view method() const override {
    auto text = request().method_string();
    return {text.data(), text.size()};
  }
  std::string_view target() const override {
    auto text = request().target();
    return {text.data(), text.size()};
  }
  std::optional<std::string_view> header(std::string_view name) const override {
    // Fields keep the order they came in; the first of equal names counts.
    for (const auto& field : request()) {
      if (beast::iequals(field.name_string(), beast::string_view(name.data(), name.size())))
        return std::string_view(field.value().data(), field.value().size());
    }
    return std::nullopt;
  }
  std::optional<uint64_t> declared_body_length() const override {
    auto length = connection_->parser().content_length();
    if (!length) return std::nullopt;
    return *length;
  }

  ErrorOr<std::string> read_body(size_t limit) override {
    auto done = std::make_shared<Connection::BodyPromise>();
    auto result = done->get_future();
    if (!server_.post([connection = connection_, limit, done] { connection->read_body(limit, done); }))
      return Error(kStopped);
    return wait(result);
  }

  Status respond(const BrokerAnswer& answer) override {
    answered_ = true;
    auto done = std::make_shared<Connection::SendPromise>();
    auto result = done->get_future();
    if (!server_.post([connection = connection_, answer, done] { connection->respond(answer, done); }))
      return Error(kStopped);
    return wait(result);
  }

 private:
  const http::request<http::buffer_body>& request() const { return connection_->parser().get(); }

  // A promise dropped unset (the I/O thread ended first) reads as a failure.
  template <typename T>
  static T wait(std::future<T>& result) {
    try {
      return result.get();
    } catch (const std::future_error&) {
      return T(Error(kStopped));
    }
  }

  IntegrationServer::Impl& server_;
  std::shared_ptr<Connection> connection_;
  bool answered_ = false;
};

}  // namespace

void IntegrationServer::Impl::accept() {
  if (closing) return;
  if (live.size() >= kMaxBrokerConnections && !oldest_idle()) {
    accepting_paused = true;
    return;
  }
  acceptor.async_accept([this](beast::error_code error, tcp::socket socket) {
    if (closing || error == net::error::operation_aborted) return;
    if (error) {
      // Out of descriptors or a connection that died in the backlog: neither
      // is a reason to stop serving.
      accept_retry.expires_after(kAcceptRetryDelay);
      accept_retry.async_wait([this](beast::error_code waited) {
        if (!waited) accept();
      });
      return;
    }
    // Idle connections would otherwise lock real clients out: at capacity,
    // the one that has waited longest without a request makes way.
    if (live.size() >= kMaxBrokerConnections) make_room();
    set_close_on_exec(socket.native_handle());
    auto connection = std::make_shared<Connection>(*this, std::move(socket));
    live.insert(connection);
    connection->read_head();
    accept();
  });
}

std::shared_ptr<Connection> IntegrationServer::Impl::oldest_idle() const {
  std::shared_ptr<Connection> oldest;
  for (const auto& connection : live) {
    if (connection->idle_since() && (!oldest || *connection->idle_since() < *oldest->idle_since()))
      oldest = connection;
  }
  return oldest;
}

bool IntegrationServer::Impl::make_room() {
  auto oldest = oldest_idle();
  if (!oldest) return false;
  oldest->close();
  return true;
}

void IntegrationServer::Impl::resume_accepting() {
  if (!accepting_paused || closing) return;
  if (live.size() >= kMaxBrokerConnections && !oldest_idle()) return;
  accepting_paused = false;
  accept();
}

void IntegrationServer::Impl::connection_finished(const std::shared_ptr<Connection>& connection) {
  live.erase(connection);
  resume_accepting();
}

void IntegrationServer::Impl::close_everything() {
  closing = true;
  beast::error_code ignored;
  acceptor.close(ignored);
  accept_retry.cancel();
  // Closing cancels every pending operation; their handlers run once more,
  // see `closing` and let go, after which the I/O thread runs out of work.
  for (const auto& connection : std::set<std::shared_ptr<Connection>>(live)) connection->close();
}

void IntegrationServer::Impl::stop(std::optional<webframe::Thread>* serving) {
  {
    std::lock_guard lock(mutex);
    if (!stopped) {
      stopped = true;
      net::post(io, [this] { close_everything(); });
    }
    if (serving) {
      *serving = std::move(serving_thread);
      serving_thread.reset();
    }
  }
  queue_changed.notify_all();
  if (io_thread) {
    io_thread->join();
    io_thread.reset();
  }
}

IntegrationServer::IntegrationServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ErrorOr<std::shared_ptr<IntegrationServer>> IntegrationServer::bind_loopback(BrokerServerLimits limits) {
  auto failed = [](const beast::error_code& error) { return Error(error.message()); };
  FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return Error::from_errno(errno);
  std::unique_ptr<Impl> impl;
  try {
    impl = std::make_unique<Impl>(limits);
  } catch (const boost::system::system_error& error) {
    // The I/O context needs descriptors of its own.
    return failed(error.code());
  }
  beast::error_code error;
  impl->acceptor.assign(tcp::v4(), socket.get(), error);
  if (error) return failed(error);
  // The acceptor owns the socket from here on.
  socket.release();
  impl->acceptor.bind(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), 0), error);
  if (error) return failed(error);
  impl->acceptor.listen(kListenBacklog, error);
  if (error) return failed(error);
  auto local = impl->acceptor.local_endpoint(error);
  if (error) return failed(error);
  impl->port = local.port();

  Impl* raw = impl.get();
  net::post(impl->io, [raw] { raw->accept(); });
  auto thread = webframe::Thread::spawn({"integration-http", 0}, [raw] { raw->io.run(); });
  if (thread.is_error()) return thread.release_error();
  impl->io_thread.emplace(thread.release_value());
  return std::shared_ptr<IntegrationServer>(new IntegrationServer(std::move(impl)));
}

IntegrationServer::~IntegrationServer() { impl_->stop(); }

uint16_t IntegrationServer::port() const { return impl_->port; }

ErrorOr<std::unique_ptr<BrokerExchange>> IntegrationServer::receive() {
  std::unique_lock lock(impl_->mutex);
  impl_->queue_changed.wait(lock, [&] { return impl_->stopped || !impl_->queue.empty(); });
  if (impl_->stopped) return Error(kStopped);
  auto connection = std::move(impl_->queue.front());
  impl_->queue.pop_front();
  return std::unique_ptr<BrokerExchange>(std::make_unique<ServerExchange>(*impl_, std::move(connection)));
}

void IntegrationServer::adopt_serving_thread(webframe::Thread thread) {
  std::lock_guard lock(impl_->mutex);
  impl_->serving_thread.emplace(std::move(thread));
}

void IntegrationServer::shutdown() {
  std::optional<webframe::Thread> serving;
  impl_->stop(&serving);
  if (serving) serving->join();
}

}  // namespace tavrin

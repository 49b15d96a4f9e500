#include "webframe/testing/test_http_server.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "webframe/panic.h"

namespace webframe::testing {
namespace {

// Frees both objects at scope end; the OpenSSL free functions accept null, so a partly built pair
// is also released.
struct Credentials {
  X509* certificate = nullptr;
  EVP_PKEY* key = nullptr;
  ~Credentials() {
    X509_free(certificate);
    EVP_PKEY_free(key);
  }
};

void add_extension(X509* certificate, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The certificate is passed as both issuer and subject, as it signs itself.
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (!extension || !X509_add_ext(certificate, extension, -1)) panic("test certificate: extension refused");
  // X509_add_ext stores a copy, so the local extension is freed here.
  X509_EXTENSION_free(extension);
}

// A self-signed certificate for 127.0.0.1 and localhost that is its own
// authority, so trusting it alone lets a verifying client connect.
void make_credentials(Credentials& credentials) {
  credentials.key = EVP_EC_gen("P-256");
  credentials.certificate = X509_new();
  X509* certificate = credentials.certificate;
  if (!credentials.key || !certificate) panic("test certificate: out of memory");
  // Version numbers count from zero, so 2 means an X.509 v3 certificate, which carries the
  // extensions below.
  X509_set_version(certificate, 2);
  // Shifting the random value right by one keeps the serial non-negative even where long has 32
  // bits.
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), static_cast<long>(std::random_device{}() >> 1));
  // Starting a minute in the past allows for small clock differences; the certificate lasts one
  // day.
  X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 60 * 60);
  X509_set_pubkey(certificate, credentials.key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                             0);
  X509_set_issuer_name(certificate, name);
  add_extension(certificate, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(certificate, NID_key_usage, "critical,digitalSignature,keyCertSign");
  add_extension(certificate, NID_ext_key_usage, "serverAuth");
  add_extension(certificate, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  if (!X509_sign(certificate, credentials.key, EVP_sha256())) panic("test certificate: signing failed");
}

std::string to_pem(X509* certificate) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, certificate);
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  // data points into the BIO's own buffer, so it is copied before BIO_free.
  std::string pem(data, static_cast<size_t>(length));
  BIO_free(bio);
  return pem;
}

}  // namespace

std::unique_ptr<TestHttpServer> TestHttpServer::start_http() {
  std::unique_ptr<TestHttpServer> server(new TestHttpServer());
  server->start(std::make_unique<httplib::Server>(), "http");
  return server;
}

std::unique_ptr<TestHttpServer> TestHttpServer::start_https() {
  Credentials credentials;
  make_credentials(credentials);
  std::unique_ptr<TestHttpServer> server(new TestHttpServer());
  server->certificate_pem_ = to_pem(credentials.certificate);
  // The server takes its own references to both.
  server->start(std::make_unique<httplib::SSLServer>(credentials.certificate, credentials.key), "https");
  return server;
}

void TestHttpServer::start(std::unique_ptr<httplib::Server> server, std::string scheme) {
  if (!server->is_valid()) panic("test server could not be set up");
  server_ = std::move(server);
  scheme_ = std::move(scheme);
  // The ".*" pattern sends every GET path here; the handler is copied under the lock and run
  // outside it, so a handler may call get or requests, or wait in wait_for_stop, without
  // deadlocking on mutex_.
  server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      // Counted before the lookup, so requests for unregistered paths are counted too.
      ++requests_[request.path];
      auto it = handlers_.find(request.path);
      if (it != handlers_.end()) handler = it->second;
    }
    if (handler)
      handler(request, response);
    else
      response.status = 404;
  });
  // bind_to_any_port returns the chosen port, or a non-positive value on failure.
  int port = server_->bind_to_any_port("127.0.0.1");
  if (port <= 0) panic("test server could not bind");
  port_ = static_cast<uint16_t>(port);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A server that is stopped before its loop runs would miss the stop.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestHttpServer::~TestHttpServer() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so a waiter cannot check the flag and then miss the notify.
    stopping_ = true;
  }
  // Waking handlers blocked in wait_for_stop first lets them return instead of waiting out their
  // limits.
  stopping_changed_.notify_all();
  server_->stop();
  thread_.join();
}

void TestHttpServer::get(std::string path, Handler handler) {
  std::lock_guard lock(mutex_);
  // Registering a path again replaces its handler; matching uses httplib's request path, which
  // excludes the query.
  handlers_[std::move(path)] = std::move(handler);
}

std::string TestHttpServer::url(std::string_view path) const {
  return scheme_ + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

size_t TestHttpServer::requests(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = requests_.find(path);
  return it == requests_.end() ? 0 : it->second;
}

void TestHttpServer::wait_for_stop(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // Returns when the destructor starts or the limit passes, whichever comes first, and does not
  // report which.
  stopping_changed_.wait_for(lock, limit, [this] { return stopping_; });
}

void TestHttpServer::serve_in_pieces(httplib::Response& response, std::string body, size_t piece,
                                     bool announce_length) {
  // The body is held in a shared_ptr because httplib calls the providers after this function has
  // returned.
  auto shared = std::make_shared<std::string>(std::move(body));
  auto write_piece = [shared, piece](size_t offset, httplib::DataSink& sink) {
    // For a 10-byte body with piece 4, offsets 0, 4 and 8 write 4, 4 and 2 bytes.
    size_t length = std::min(piece, shared->size() - offset);
    return sink.write(shared->data() + offset, length);
  };
  if (announce_length) {
    // With a known length, httplib sends Content-Length and stops asking once that many bytes are
    // written.
    response.set_content_provider(shared->size(), "application/octet-stream",
                                  [write_piece](size_t offset, size_t, httplib::DataSink& sink) {
                                    return write_piece(offset, sink);
                                  });
    return;
  }
  response.set_chunked_content_provider("application/octet-stream",
                                        [shared, write_piece](size_t offset, httplib::DataSink& sink) {
                                          // Without a length the response is chunked, and the end
                                          // must be signalled with done().
                                          if (offset < shared->size()) return write_piece(offset, sink);
                                          sink.done();
                                          return true;
                                        });
}

}  // namespace webframe::testing

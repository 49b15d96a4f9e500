// One request to the integration broker, given as the bytes a client sends:
// the head read by the HTTP parser set up as the broker's server sets it up,
// the body read through the same parser on demand, and the answer decided by
// the broker's routes. The answer is one of the broker's, refuses everything
// without the token, never accepts a body or document id over the limits,
// and hands over exactly the id the body names.
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/single_member_json.h"
#include "integration_broker/broker_routes.h"
#include "property_check.h"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using Parser = http::request_parser<http::buffer_body>;

constexpr std::string_view kToken = "3f0c8a8e-5b7d-4c1e-9a52-6f1d2b7c9e40";

// The request's head is parsed; the rest of the input is what the client
// sends after it.
class BytesExchange : public tavrin::BrokerExchange {
 public:
  BytesExchange(Parser& parser, std::string_view rest) : parser_(parser), rest_(rest) {}

  std::string_view method() const override {
    auto text = parser_.get().method_string();
    return {text.data(), text.size()};
  }
  std::string_view target() const override {
    auto text = parser_.get().target();
    return {text.data(), text.size()};
  }
  std::optional<std::string_view> header(std::string_view name) const override {
    for (const auto& field : parser_.get()) {
      if (beast::iequals(field.name_string(), beast::string_view(name.data(), name.size())))
        return std::string_view(field.value().data(), field.value().size());
    }
    return std::nullopt;
  }
  std::optional<uint64_t> declared_body_length() const override {
    auto length = parser_.content_length();
    if (!length) return std::nullopt;
    return *length;
  }
  webframe::ErrorOr<std::string> read_body(size_t limit) override {
    FUZZ_CHECK(!body_read_);
    body_read_ = true;
    std::string body(limit, '\0');
    size_t got = 0;
    while (!parser_.is_done() && got < body.size()) {
      auto& window = parser_.get().body();
      window.data = body.data() + got;
      window.size = body.size() - got;
      window.more = true;
      beast::error_code error;
      const size_t used = parser_.put(boost::asio::buffer(rest_.data(), rest_.size()), error);
      rest_.remove_prefix(used);
      const size_t now = body.size() - window.size;
      if (error == http::error::need_buffer) error = {};
      if (error == http::error::need_more || (!error && used == 0 && now == got))
        return webframe::Error("the client stopped sending");
      if (error) return webframe::Error(error.message());
      got = now;
    }
    body.resize(got);
    body_ = body;
    return body;
  }
  webframe::Status respond(const tavrin::BrokerAnswer&) override { return {}; }

  const std::optional<std::string>& body() const { return body_; }

 private:
  Parser& parser_;
  std::string_view rest_;
  bool body_read_ = false;
  std::optional<std::string> body_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Parser parser;
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  parser.eager(false);
  beast::error_code error;
  const size_t used = parser.put(boost::asio::buffer(input.data(), input.size()), error);
  // Anything but a complete head gets no answer: the connection just ends.
  if (error || !parser.is_header_done()) return 0;
  input.remove_prefix(used);

  BytesExchange exchange(parser, input);
  std::optional<std::string> handed_over;
  tavrin::BrokerCallbacks callbacks;
  callbacks.current_token = [] { return std::string(kToken); };
  callbacks.open_document = [&](std::string id) -> webframe::Status {
    FUZZ_CHECK(!handed_over);
    handed_over = std::move(id);
    return {};
  };
  const tavrin::BrokerAnswer answer = tavrin::answer_broker_request(exchange, "1.0.8", callbacks);

  FUZZ_CHECK(answer.status == 200 || answer.status == 204 || answer.status == 400 || answer.status == 401 ||
             answer.status == 404 || answer.status == 413);
  FUZZ_CHECK(answer.json_body.has_value() == (answer.status != 204));
  if (answer.json_body) {
    auto json = nlohmann::json::parse(*answer.json_body, nullptr, /*allow_exceptions=*/false);
    FUZZ_CHECK(json.is_object());
  }
  if (answer.status != 401) FUZZ_CHECK(exchange.header(tavrin::kIntegrationTokenHeader) == kToken);
  FUZZ_CHECK(handed_over.has_value() == (answer.status == 204));
  if (exchange.body()) FUZZ_CHECK(exchange.body()->size() <= tavrin::kMaxBrokerBody + 1);
  if (answer.status == 413) {
    auto declared = exchange.declared_body_length();
    FUZZ_CHECK((declared && *declared > tavrin::kMaxBrokerBody) ||
               (exchange.body() && exchange.body()->size() > tavrin::kMaxBrokerBody));
  }
  if (handed_over) {
    FUZZ_CHECK(exchange.method() == "POST");
    FUZZ_CHECK(exchange.body() && exchange.body()->size() <= tavrin::kMaxBrokerBody);
    FUZZ_CHECK(!handed_over->empty() && handed_over->size() <= tavrin::kMaxDocumentIdBytes);
    auto named = tavrin::read_single_member(*exchange.body(), "document_id", webframe::Json::value_t::string);
    FUZZ_CHECK(named && *named == *handed_over);
  }
  return 0;
}

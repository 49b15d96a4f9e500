#include "integration_broker/broker_routes.h"

#include "base/single_member_json.h"
#include "integration_broker/token_check.h"

namespace tavrin {
namespace {

using webframe::Json;

constexpr int kBrokerProtocol = 1;

BrokerAnswer error_answer(unsigned status, std::string_view message) {
  return {status, json_error_response(message)};
}

BrokerAnswer open_document(BrokerExchange& request, const BrokerCallbacks& callbacks) {
  // The declared length is checked before a byte is read, so an oversized
  // upload costs nothing.
  if (auto declared = request.declared_body_length(); declared && *declared > kMaxBrokerBody)
    return error_answer(413, "request body too large");
  auto body = request.read_body(kMaxBrokerBody + 1);
  if (body.is_error()) return error_answer(400, "unreadable request body");
  if (body.value().size() > kMaxBrokerBody) return error_answer(413, "request body too large");

  auto id = read_single_member(body.value(), "document_id", Json::value_t::string);
  if (!id) return error_answer(400, "invalid JSON body");
  std::string document_id = id->get<std::string>();
  if (document_id.empty() || document_id.size() > kMaxDocumentIdBytes)
    return error_answer(400, "invalid document id");

  auto handed_over = callbacks.open_document(std::move(document_id));
  if (handed_over.is_error()) return error_answer(500, handed_over.error().message());
  return {204, std::nullopt};
}

}  // namespace

std::string_view request_path(std::string_view target) { return target.substr(0, target.find('?')); }

std::string json_error_response(std::string_view message) {
  // Error texts from the system may hold bytes that are not UTF-8; they are
  // replaced rather than failing the answer.
  return Json{{"error", message}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string broker_info_body(std::string_view app_version) {
  // nlohmann keeps object members sorted by key, which is the order connectors
  // were promised: app_version, then protocol.
  return Json{{"app_version", app_version}, {"protocol", kBrokerProtocol}}.dump(-1, ' ', false,
                                                                                Json::error_handler_t::replace);
}

BrokerAnswer answer_broker_request(BrokerExchange& request, std::string_view app_version,
                                   const BrokerCallbacks& callbacks) {
  std::optional<std::string> expected = callbacks.current_token();
  if (!check_integration_token(request.header(kIntegrationTokenHeader), expected))
    return error_answer(401, "invalid token");

  std::string_view method = request.method();
  std::string_view path = request_path(request.target());
  if (method == "GET" && path == "/v1/info") return {200, broker_info_body(app_version)};
  if (method == "POST" && path == "/v1/open-document") return open_document(request, callbacks);
  return error_answer(404, "not found");
}

}  // namespace tavrin

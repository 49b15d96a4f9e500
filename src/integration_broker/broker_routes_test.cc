/*
 * Checks answer_broker_request and its JSON helpers without a socket. FakeExchange plays the
 * request and records the limit its body was read with. Broker wraps the two callbacks so each
 * test can set the token, collect the ids handed over and force a hand-over error. Answers are
 * compared whole against the error helper, so both status and exact body text are checked. The
 * cases pin down the order the answering keeps: token first, then exact method and path, then body
 * size, then JSON shape, then id length, then the hand-over.
 */
#include "integration_broker/broker_routes.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavrin {
namespace {

constexpr const char* kToken = "5d1c9a8e-2b7f-4c3d-9e1a-0b2c3d4e5f60";

// Defaults to an authorised GET /v1/info, so each case changes only the fields it is about.
// read_limit stays empty until read_body runs, which is how a case proves a body was never read.
class FakeExchange : public BrokerExchange {
 public:
  std::string method_text = "GET";
  std::string target_text = "/v1/info";
  std::vector<std::pair<std::string, std::string>> headers = {{"X-Tavrin-Integration-Token", kToken}};
  std::optional<uint64_t> declared;
  std::string body;
  bool body_breaks = false;
  std::optional<size_t> read_limit;  // set once the body was read

  std::string_view method() const override { return method_text; }
  std::string_view target() const override { return target_text; }
  // Compares names case-insensitively, byte by byte, and returns the first matching entry, so with
  // two token headers the earlier one decides.
  std::optional<std::string_view> header(std::string_view name) const override {
    for (const auto& [key, value] : headers)
      if (key.size() == name.size() && std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
          }))
        return value;
    return std::nullopt;
  }
  std::optional<uint64_t> declared_body_length() const override { return declared; }
  // The limit is recorded before the failure or the cut, so a broken read still shows that a read
  // was attempted and with what limit.
  webframe::ErrorOr<std::string> read_body(size_t limit) override {
    read_limit = limit;
    if (body_breaks) return webframe::Error("connection reset");
    return body.substr(0, limit);
  }
  webframe::Status respond(const BrokerAnswer&) override { return {}; }
};

// Plays the application side: token is what current_token answers on every request, opened
// collects every id handed over, including one whose hand-over then fails, and open_error, when
// set, becomes the hand-over's error text.
struct Broker {
  std::optional<std::string> token = std::string(kToken);
  std::vector<std::string> opened;
  std::optional<std::string> open_error;

  BrokerAnswer answer(FakeExchange& request, std::string_view version = "1.0.8") {
    BrokerCallbacks callbacks{
        [this] { return token; },
        [this](std::string id) -> webframe::Status {
          // Recorded before the error check, so a failing hand-over still shows the id reached it.
          opened.push_back(id);
          if (open_error) return webframe::Error(*open_error);
          return {};
        },
    };
    return answer_broker_request(request, version, callbacks);
  }
};

// The exact answer an error must equal, so status and JSON body are checked together.
BrokerAnswer error(unsigned status, std::string message) { return {status, json_error_response(message)}; }

TEST(BrokerRoutesTest, InfoBodyIsExactCompactJson) {
  EXPECT_EQ(broker_info_body("1.0.8"), R"({"app_version":"1.0.8","protocol":1})");
  // 36 is the byte count of the compact body; any added space would change it, and the HTTP answer
  // is expected to carry Content-Length: 36.
  EXPECT_EQ(broker_info_body("1.0.8").size(), 36u);
  // The quote and the line break must come out as the two-character JSON escapes, not as raw
  // bytes.
  EXPECT_EQ(json_error_response("a \"quoted\"\nline"), R"({"error":"a \"quoted\"\nline"})");
}

TEST(BrokerRoutesTest, TokenIsCheckedBeforeRouting) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  const std::string token = kToken;
  // The refusals cover a missing, empty, one-character-different, one shorter (35), one longer
  // (37) and upper-cased value, the right value only in a second header, and the token under
  // another header name; the value is compared exactly, case included.
  struct Case {
    const char* name;
    Headers headers;
  } refused[] = {
      {"no header", {}},
      {"empty", {{"X-Tavrin-Integration-Token", ""}}},
      {"wrong", {{"X-Tavrin-Integration-Token", "6d1c9a8e-2b7f-4c3d-9e1a-0b2c3d4e5f60"}}},
      {"short", {{"X-Tavrin-Integration-Token", token.substr(0, 35)}}},
      {"long", {{"X-Tavrin-Integration-Token", token + "0"}}},
      {"upper-case token", {{"X-Tavrin-Integration-Token", "5D1C9A8E-2B7F-4C3D-9E1A-0B2C3D4E5F60"}}},
      {"first of two wrong", {{"X-Tavrin-Integration-Token", "nope"}, {"X-Tavrin-Integration-Token", token}}},
      {"other header", {{"Authorization", "Bearer " + token}}},
  };
  // Known, unknown, wrong-method and query-bearing routes must all give the same 401, so a caller
  // without the token cannot tell which routes exist.
  const std::pair<const char*, const char*> routes[] = {
      {"GET", "/v1/info"}, {"POST", "/v1/open-document"}, {"GET", "/unknown"}, {"DELETE", "/v1/info"},
      {"GET", "/v1/info?x=1"}};
  for (const auto& c : refused) {
    for (const auto& [method, target] : routes) {
      Broker broker;
      FakeExchange request;
      request.method_text = method;
      request.target_text = target;
      request.headers = c.headers;
      request.body = R"({"document_id":"abc"})";
      EXPECT_EQ(broker.answer(request), error(401, "invalid token")) << c.name << " " << method << " " << target;
      // A refused POST must not have its body read at all.
      EXPECT_FALSE(request.read_limit) << "body read for " << c.name;
      EXPECT_TRUE(broker.opened.empty());
    }
  }

  Broker accepted;
  FakeExchange lower_case_name;
  // The lower-case name carries the right token and comes first, so the later wrong value is
  // ignored and the request passes.
  lower_case_name.headers = {{"x-tavrin-integration-token", kToken}, {"X-Tavrin-Integration-Token", "nope"}};
  EXPECT_EQ(accepted.answer(lower_case_name).status, 200u);

  Broker switched_off;
  // A switched-off integration has no token, so even the last valid one is refused.
  switched_off.token = std::nullopt;
  FakeExchange old_token;
  EXPECT_EQ(switched_off.answer(old_token), error(401, "invalid token"));
}

// Routing compares the method and the part before "?" byte for byte: no case folding, no percent
// decoding, no slash merging, no absolute-form targets and no HEAD in place of GET.
TEST(BrokerRoutesTest, RoutesOnExactMethodAndPath) {
  struct Case {
    const char* method;
    const char* target;
    unsigned status;
  } cases[] = {
      {"GET", "/v1/info", 200},
      {"GET", "/v1/info?verbose=1&x", 200},
      {"GET", "/v1/info?", 200},
      {"GET", "/v1/info/", 404},
      {"GET", "/V1/INFO", 404},
      {"GET", "/v1/%69nfo", 404},
      {"GET", "/v1//info", 404},
      {"GET", "http://127.0.0.1/v1/info", 404},
      {"get", "/v1/info", 404},
      {"HEAD", "/v1/info", 404},
      {"POST", "/v1/info", 404},
      {"GET", "/v1/open-document", 404},
      {"PUT", "/v1/open-document", 404},
      {"OPTIONS", "*", 404},
      {"PROPFIND", "/v1/info", 404},
      {"POST", "/v1/open-document/", 404},
      {"POST", "/v1/open-document?x=1", 204},
  };
  for (const auto& c : cases) {
    Broker broker;
    FakeExchange request;
    request.method_text = c.method;
    request.target_text = c.target;
    request.body = R"({"document_id":"abc"})";
    BrokerAnswer answer = broker.answer(request);
    EXPECT_EQ(answer.status, c.status) << c.method << " " << c.target;
    // Every unmatched route carries the same not-found body; a 204 carries no body at all.
    if (c.status == 404) {
      EXPECT_EQ(answer, error(404, "not found"));
    } else if (c.status == 200) {
      EXPECT_EQ(answer.json_body, R"({"app_version":"1.0.8","protocol":1})");
    } else {
      EXPECT_FALSE(answer.json_body);
    }
  }
}

TEST(BrokerRoutesTest, InfoCarriesTheVersionItWasGiven) {
  Broker broker;
  FakeExchange request;
  // The version is passed through as given, here the fallback text used when none is configured.
  EXPECT_EQ(broker.answer(request, "unknown").json_body, R"({"app_version":"unknown","protocol":1})");
}

TEST(BrokerRoutesTest, OpenDocumentChecksBodyAndId) {
  // 21 is the length of the small document body; padding with spaces, which JSON allows after the
  // value, makes a valid body of exactly 65536 bytes, the largest accepted.
  const std::string padded_max = R"({"document_id":"abc"})" + std::string(65536 - 21, ' ');
  ASSERT_EQ(padded_max.size(), 65536u);
  // Two bytes of one UTF-8 character, so 64 of them make 128 bytes, the id limit, and 65 make 130.
  const std::string two_byte = "\xC3\xA9";
  auto repeat = [](const std::string& unit, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += unit;
    return text;
  };
  auto id_body = [](const std::string& id) { return "{\"document_id\":\"" + id + "\"}"; };

  // A declared length of nullopt stands for an undeclared body, as with chunked transfer; opened
  // is the one id that must reach the hand-over, if any.
  struct Case {
    const char* name;
    std::string body;
    std::optional<uint64_t> declared;
    bool breaks;
    BrokerAnswer answer;
    std::optional<std::string> opened;
  } cases[] = {
      {"valid", id_body("doc-1"), 23, false, {204, std::nullopt}, "doc-1"},
      {"declared 65536", padded_max, 65536, false, {204, std::nullopt}, "abc"},
      {"undeclared 65536", padded_max, std::nullopt, false, {204, std::nullopt}, "abc"},
      {"declared 65537", padded_max + " ", 65537, false, error(413, "request body too large"), std::nullopt},
      {"undeclared 65537", padded_max + " ", std::nullopt, false, error(413, "request body too large"),
       std::nullopt},
      {"broken body", id_body("abc"), std::nullopt, true, error(400, "unreadable request body"), std::nullopt},
      {"empty body", "", 0, false, error(400, "invalid JSON body"), std::nullopt},
      {"empty object", "{}", 2, false, error(400, "invalid JSON body"), std::nullopt},
      {"number id", R"({"document_id":7})", std::nullopt, false, error(400, "invalid JSON body"), std::nullopt},
      {"duplicate id", R"({"document_id":"a","document_id":"b"})", std::nullopt, false,
       error(400, "invalid JSON body"), std::nullopt},
      {"letter after value", id_body("abc") + "x", std::nullopt, false, error(400, "invalid JSON body"),
       std::nullopt},
      {"extra member with array", R"({"document_id":"abc","tags":[1,2]})", std::nullopt, false,
       {204, std::nullopt}, "abc"},
      {"array form", R"(["abc"])", std::nullopt, false, {204, std::nullopt}, "abc"},
      {"empty id", id_body(""), std::nullopt, false, error(400, "invalid document id"), std::nullopt},
      {"128 bytes", id_body(std::string(128, 'a')), std::nullopt, false, {204, std::nullopt}, std::string(128, 'a')},
      {"129 bytes", id_body(std::string(129, 'a')), std::nullopt, false, error(400, "invalid document id"),
       std::nullopt},
      {"64 two-byte characters", id_body(repeat(two_byte, 64)), std::nullopt, false, {204, std::nullopt},
       repeat(two_byte, 64)},
      {"65 two-byte characters", id_body(repeat(two_byte, 65)), std::nullopt, false,
       error(400, "invalid document id"), std::nullopt},
      {"escaped id", R"({"document_id":"a\"b\u0041"})", std::nullopt, false, {204, std::nullopt}, "a\"bA"},
  };
  // Among the cases: an array whose first element is a string is taken as the id, unknown members
  // are ignored, a repeated member is rejected, escapes are decoded in the id handed over, and the
  // id limit counts UTF-8 bytes, not characters.
  for (const auto& c : cases) {
    Broker broker;
    FakeExchange request;
    request.method_text = "POST";
    request.target_text = "/v1/open-document";
    request.body = c.body;
    request.declared = c.declared;
    request.body_breaks = c.breaks;
    EXPECT_EQ(broker.answer(request), c.answer) << c.name;
    // A declared length over 65536 is refused before reading; every other body is read with limit
    // 65537, one byte past the maximum, which is how a 65537-byte undeclared body is noticed.
    if (c.declared && *c.declared > 65536)
      EXPECT_FALSE(request.read_limit) << c.name << ": read although too large";
    else
      EXPECT_EQ(request.read_limit, 65537u) << c.name;
    if (c.opened)
      EXPECT_EQ(broker.opened, std::vector<std::string>{*c.opened}) << c.name;
    else
      EXPECT_TRUE(broker.opened.empty()) << c.name;
  }
}

// The hand-over's error text passes through unchanged as the 500 body, escaped like any error
// message.
TEST(BrokerRoutesTest, FailedHandOverAnswers500WithItsText) {
  Broker broker;
  broker.open_error = "the event loop is no longer running";
  FakeExchange request;
  request.method_text = "POST";
  request.target_text = "/v1/open-document";
  request.body = R"({"document_id":"abc"})";
  EXPECT_EQ(broker.answer(request), error(500, "the event loop is no longer running"));
}

}  // namespace
}  // namespace tavrin

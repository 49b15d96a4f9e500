/*
 * Runs one HTTP GET per call through libcurl's easy interface and streams the final response to
 * two callbacks, one for its head and one for each body piece. get builds a Transfer on its stack
 * and points libcurl's header and write callbacks at it. on_header_line tracks Content-Length and
 * Location for each response, and at the blank line that ends a final head it calls deliver_head.
 * A callback error is kept in Transfer::failure and returning 0 makes libcurl abort, so get
 * reports that error as given. The buffering overload of get collects status and body.
 */
#include "webframe/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>

namespace webframe {
namespace {

// Once a request passes this many redirects, curl_easy_perform fails, so a redirect loop ends as a
// sending error.
constexpr long kMaxRedirects = 10;

// Lets std::unique_ptr free both libcurl handle kinds used here, each through its own free
// function.
struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Lowercases each byte before comparing, so "Content-Length" equals "content-length"; texts of
// different lengths never match.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) ==
                                                std::tolower(static_cast<unsigned char>(y)); });
}

// Strips spaces and tabs in front, and also CR and LF at the end, because libcurl passes header
// lines with their line end.
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// Accepts only a nonempty run of ASCII digits; signs, blanks or a value above UINT64_MAX give
// nullopt. The check before each step keeps value*10+digit from wrapping: with value
// 1844674407370955161 and digit 6 the bound (UINT64_MAX-6)/10 is 1844674407370955160, so the
// result is nullopt.
std::optional<uint64_t> parse_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Statuses after which libcurl, with FOLLOWLOCATION on, goes on to another request when a Location
// header is present; on_header_line skips delivering such heads.
bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What the callbacks of one request share.
struct Transfer {
  CURL* curl = nullptr;
  // Point at get's callback arguments, which live for the whole of curl_easy_perform, the only
  // time libcurl calls back.
  const std::function<Status(const HttpResponseHead&)>* on_head = nullptr;
  const std::function<Status(std::span<const uint8_t>)>* on_body = nullptr;
  // The response whose header lines are arriving.
  std::optional<uint64_t> content_length;
  bool has_location = false;
  // Set before the callback runs, so a head is delivered at most once even when that callback
  // fails.
  bool head_delivered = false;
  // The first error of a callback; it ends the request.
  std::optional<Error> failure;

  // Reads the status libcurl parsed for the current response and passes it with that response's
  // Content-Length. On error it keeps the Error and returns false, so the libcurl callback can
  // return 0 to abort.
  bool deliver_head() {
    head_delivered = true;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (Status status_ok = (*on_head)(HttpResponseHead{status, content_length}); status_ok.is_error()) {
      failure = status_ok.release_error();
      return false;
    }
    return true;
  }
};

// libcurl hands over every header line of every response, redirects and
// interim responses included; the head that counts is the one after which
// libcurl neither follows a redirect nor waits for another response.
size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  std::string_view line(data, length);
  // A status line opens a new response, so values from an earlier redirect or interim head must
  // not carry over into this one.
  if (line.starts_with("HTTP/")) {
    transfer->content_length.reset();
    transfer->has_location = false;
    return length;
  }
  // The blank line ends a head. 1xx heads are interim and a redirect with Location will be
  // followed, so neither is delivered: a 302 with Location is skipped, while a 302 without one is
  // final and delivered.
  if (trim_blanks(line).empty()) {
    long status = 0;
    curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status / 100 == 1 || (is_followed_redirect(status) && transfer->has_location)) return length;
    return transfer->deliver_head() ? length : 0;
  }
  // Lines without a colon are ignored; a malformed or too large Content-Length becomes nullopt.
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  std::string_view name = line.substr(0, colon);
  std::string_view value = trim_blanks(line.substr(colon + 1));
  if (equals_ignoring_case(name, "content-length")) transfer->content_length = parse_decimal(value);
  if (equals_ignoring_case(name, "location")) transfer->has_location = true;
  return length;
}

// Body bytes can arrive before the blank header line was seen, so the head is delivered first if
// it has not been. Returning anything other than length makes libcurl abort with a write error.
size_t on_body_piece(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (!transfer->head_delivered && !transfer->deliver_head()) return 0;
  Status status = (*transfer->on_body)(std::span(reinterpret_cast<const uint8_t*>(data), length));
  if (status.is_error()) {
    transfer->failure = status.release_error();
    return 0;
  }
  return length;
}

// curl_global_init runs once, on first use, as a function-local static; its result is cached, so a
// failure is reported on every later create.
bool curl_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

}  // namespace

ErrorOr<HttpClient> HttpClient::create(HttpClientOptions options) {
  if (!curl_ready()) return Error("the HTTP client could not be initialised");
  return HttpClient(std::move(options));
}

// Uses a fresh easy handle per call, so requests share no handle state. Every option is set in one
// chain, and any refused option fails the call before anything is sent.
Status HttpClient::get(std::string_view url, const std::function<Status(const HttpResponseHead&)>& on_head,
                       const std::function<Status(std::span<const uint8_t>)>& on_body) const {
  const std::string address(url);
  auto sending_error = [&](std::string_view reason) {
    return Error("error sending request for url (" + address + "): " + std::string(reason));
  };
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return sending_error("the HTTP client could not be created");
  std::unique_ptr<curl_slist, CurlDeleter> headers;
  // curl_slist_append returns the list head, which after the first append is the pointer the
  // unique_ptr already holds. Releasing first keeps reset from freeing the list it is about to
  // own. On null the old list is still owned and is freed on return.
  for (const auto& header : options_.headers) {
    curl_slist* list = curl_slist_append(headers.get(), header.c_str());
    if (!list) return sending_error("out of memory");
    headers.release();
    headers.reset(list);
  }

  Transfer transfer;
  transfer.curl = curl.get();
  transfer.on_head = &on_head;
  transfer.on_body = &on_body;
  // libcurl writes its detailed message here on failure; when it stays empty, the message falls
  // back to curl_easy_strerror.
  char error_text[CURL_ERROR_SIZE] = {};
  // The same set limits the first URL and every redirect target, so with https_only a redirect to
  // http fails instead of being followed.
  const char* protocols = options_.https_only ? "https" : "http,https";
  CURL* c = curl.get();
  bool ok = curl_easy_setopt(c, CURLOPT_URL, address.c_str()) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
            // Threads other than this one own the process's signals.
            curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout.count())) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count())) ==
                CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header_line) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body_piece) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text) == CURLE_OK;
  // The stall timeout's count is handed to libcurl, which reads it as seconds: the transfer fails
  // when it moves under 1 byte per second for that long. A zero leaves stall detection off.
  if (ok && options_.stall_timeout.count() > 0)
    ok = curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
         curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options_.stall_timeout.count())) == CURLE_OK;
  // CURL_BLOB_COPY makes libcurl keep its own copy of the PEM, so the local blob may go out of
  // scope. Clearing CAPATH stops a certificate directory from being consulted as well.
  if (ok && options_.trusted_roots_pem) {
    curl_blob roots{const_cast<char*>(options_.trusted_roots_pem->data()), options_.trusted_roots_pem->size(),
                    CURL_BLOB_COPY};
    ok = curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &roots) == CURLE_OK &&
         curl_easy_setopt(c, CURLOPT_CAPATH, nullptr) == CURLE_OK;
  }
  if (!ok) return sending_error("the HTTP client refused its settings");

  CURLcode result = curl_easy_perform(c);
  // A callback's error comes before libcurl's result, which is then only the abort that the
  // callback caused.
  if (transfer.failure) return *transfer.failure;
  if (result != CURLE_OK) return sending_error(error_text[0] ? error_text : curl_easy_strerror(result));
  // A response without a body and without a final empty header line.
  if (!transfer.head_delivered && !transfer.deliver_head()) return *transfer.failure;
  return {};
}

// Holds the whole body in memory; the head callback keeps only the status.
ErrorOr<HttpResponse> HttpClient::get(std::string_view url) const {
  HttpResponse response;
  TRY(get(
      url,
      [&](const HttpResponseHead& head) -> Status {
        response.status = head.status;
        return {};
      },
      [&](std::span<const uint8_t> piece) -> Status {
        response.body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        return {};
      }));
  return response;
}

// Codes missing from the table still get their number, e.g. 599 gives "599 <unknown status code>".
std::string http_status_text(long status) {
  static const std::map<long, const char*> kReasons = {
      {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
      {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non Authoritative Information"},
      {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
      {208, "Already Reported"}, {226, "IM Used"},
      {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
      {304, "Not Modified"}, {305, "Use Proxy"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
      {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
      {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
      {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Payload Too Large"}, {414, "URI Too Long"},
      {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"}, {417, "Expectation Failed"},
      {418, "I'm a teapot"}, {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"},
      {424, "Failed Dependency"}, {425, "Too Early"}, {426, "Upgrade Required"}, {428, "Precondition Required"},
      {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
      {510, "Not Extended"}, {511, "Network Authentication Required"},
  };
  auto it = kReasons.find(status);
  return std::to_string(status) + " " + (it == kReasons.end() ? "<unknown status code>" : it->second);
}

}  // namespace webframe

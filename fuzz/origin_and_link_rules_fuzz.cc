// The origin rules and the external-link allow-list, checked against the
// URL parse they are defined by. Input: two bytes of port, then the URL text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "desktop_commands/external_links.h"
#include "property_check.h"
#include "state/origin_guards.h"
#include "webframe/url.h"

namespace {

// True when the text has no space or control byte (0x20 and below), no DEL and no backslash, so an
// approved link carries no bytes that a URL parse may drop or read as a separator.
bool written_plainly(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char ch) {
    auto byte = static_cast<unsigned char>(ch);
    // Bytes are compared as unsigned, so UTF-8 bytes 0x80 and above pass.
    return byte <= 0x20 || byte == 0x7f || ch == '\\';
  });
}

bool approved_host(std::string_view host) {
  return std::find(std::begin(tavrin::kApprovedHosts), std::end(tavrin::kApprovedHosts), host) !=
         std::end(tavrin::kApprovedHosts);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The port comes from the first two bytes, high byte first: 0x1F 0x90 gives 0x1F90, which is
  // 8080.
  const auto port = static_cast<uint16_t>(data[0] << 8 | data[1]);
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  auto parsed = webframe::Url::parse(text);

  const bool on_backend = parsed.ok() && parsed.value().scheme == "http" && parsed.value().host == "127.0.0.1" &&
                          parsed.value().port == port;
  FUZZ_CHECK(tavrin::url_on_backend_origin(text, port) == on_backend);
  FUZZ_CHECK(tavrin::url_on_asset_origin(text) == (parsed.ok() && parsed.value().scheme == webframe::kAssetScheme));

  // Only what the allow-list accepts is checked here; a refusal is not compared with the parse.
  if (tavrin::is_approved_external_url(text)) {
    FUZZ_CHECK(parsed.ok());
    FUZZ_CHECK(written_plainly(text));
    const webframe::Url& url = parsed.value();
    const bool website = url.scheme == "https" && approved_host(url.host);
    const bool support_mail = url.scheme == "mailto" && url.path == tavrin::kSupportAddress && !url.query;
    FUZZ_CHECK(website || support_mail);
  }
  return 0;
}

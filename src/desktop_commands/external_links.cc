#include "desktop_commands/external_links.h"

#include <algorithm>
#include <string>

#include "desktop_commands/document_types.h"
#include "webframe/url.h"

namespace tavrin {
namespace {

// Characters the URL standard removes, trims or reads as a slash, where
// other parsers keep them or read them otherwise.
bool reads_differently_elsewhere(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F || c == '\\';
  });
}

// The host as written in an "https://" text: between the slashes and the
// first "/", "?" or "#", without user information and port.
std::string written_host(std::string_view text) {
  constexpr std::string_view kPrefix = "https://";
  if (text.size() < kPrefix.size() || ascii_lowercase(text.substr(0, kPrefix.size())) != kPrefix) return {};
  std::string_view authority = text.substr(kPrefix.size());
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  // An approved host holds no ":"; a port follows the first one.
  authority = authority.substr(0, authority.find(':'));
  return ascii_lowercase(authority);
}

}  // namespace

bool is_approved_external_url(std::string_view text) {
  if (reads_differently_elsewhere(text)) return false;
  auto parsed = webframe::Url::parse(text);
  if (parsed.is_error()) return false;
  const webframe::Url& url = parsed.value();
  if (url.scheme == "https") {
    bool approved = std::find(std::begin(kApprovedHosts), std::end(kApprovedHosts), url.host) != std::end(kApprovedHosts);
    return approved && written_host(text) == url.host;
  }
  if (url.scheme == "mailto") return url.path == kSupportAddress && !url.query;
  return false;
}

}  // namespace tavrin

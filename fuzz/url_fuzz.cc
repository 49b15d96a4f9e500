// Url::parse: an accepted URL, written out again from its parts, parses to
// the same URL, and writing that out again changes nothing. The file-URL and
// asset-origin readings agree with the parse.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "property_check.h"
#include "webframe/url.h"

namespace {

using webframe::Url;

bool same_url(const Url& a, const Url& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port && a.path == b.path && a.query == b.query &&
         a.fragment == b.fragment;
}

// The URL standard's serialisation of the parts the parser keeps.
std::string serialize(const Url& url) {
  std::string text = url.scheme + ":";
  if (!url.host.empty() || url.port || url.scheme == "file") {
    text += "//" + url.host;
    if (url.port) text += ":" + std::to_string(*url.port);
  } else if (url.path.starts_with("//")) {
    // Without a host, a path that begins with "//" would read as one.
    text += "/.";
  }
  text += url.path;
  if (url.query) text += "?" + *url.query;
  if (url.fragment) text += "#" + *url.fragment;
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = Url::parse(text);

  FUZZ_CHECK(webframe::is_asset_origin(text) == (parsed.ok() && parsed.value().scheme == webframe::kAssetScheme));
  if (webframe::file_url_to_path(text)) FUZZ_CHECK(parsed.ok() && parsed.value().scheme == "file");
  if (!parsed.ok()) return 0;

  const Url& url = parsed.value();
  const std::string written = serialize(url);
  auto again = Url::parse(written);
  if (!again.ok()) std::fprintf(stderr, "written out: %s\n", written.c_str());
  FUZZ_CHECK(again.ok());
  if (!same_url(url, again.value())) std::fprintf(stderr, "written out: %s\n", written.c_str());
  FUZZ_CHECK(same_url(url, again.value()));
  FUZZ_CHECK(serialize(again.value()) == written);
  return 0;
}

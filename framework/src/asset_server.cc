/*
 * Turns a request URL on the asset origin into a response from an AssetProvider. The path is cut
 * out of the URL and percent-decoded, with invalid UTF-8 replaced. It is then normalised into four
 * candidate keys, ending with "/index.html", so unknown paths fall back to the boot page.
 * serve_asset takes the first key the provider holds. It sets the Content-Type from that key's
 * extension and, for ".html" keys, rewrites the application's policy with the provider's hashes.
 */
#include "asset_server.h"

#include <glib.h>

#include <algorithm>

#include "percent_decode.h"

namespace webframe::detail {
namespace {

// Everything after "<scheme>://<host>" up to the first "?" or "#".
std::string_view request_path(std::string_view url) {
  size_t scheme_end = url.find("://");
  if (scheme_end != std::string_view::npos) {
    url.remove_prefix(scheme_end + 3);
    size_t path_start = url.find('/');
    url = path_start == std::string_view::npos ? std::string_view() : url.substr(path_start);
  }
  // Query and fragment are cut off before decoding, so an encoded "%3F" stays part of the path.
  size_t end = url.find_first_of("?#");
  return end == std::string_view::npos ? url : url.substr(0, end);
}

// Percent-decodes `text`; bytes that do not form UTF-8 become U+FFFD.
std::string percent_decode_lossy(std::string_view text) {
  std::string bytes = percent_decode(text);
  gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string result(valid);
  g_free(valid);
  return result;
}

// "/" followed by the non-empty, non-"." parts of `path`, joined by "/".
std::string to_key(std::string_view path) {
  std::string key;
  size_t start = 0;
  // The "<=" also lets the last part after the final "/" through. For example "a//b/./c" splits
  // into a, "", b, ".", c and becomes "/a/b/c".
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      key.push_back('/');
      key.append(part);
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

}  // namespace

std::vector<std::string> asset_key_candidates(std::string_view url) {
  std::string_view raw = request_path(url);
  // One trailing slash is dropped, so "docs/" and "docs" give the same candidates. An empty path
  // means "index.html", which is why the root's first three candidates start with "/index.html".
  if (raw.ends_with('/')) raw.remove_suffix(1);
  std::string path = percent_decode_lossy(raw);
  if (path.empty())
    path = "index.html";
  else if (path.front() == '/')
    path.erase(0, 1);
  // The last candidate never depends on the URL, so any path is answered with the boot page
  // whenever the provider holds it.
  return {to_key(path), to_key(path + ".html"), to_key(path + "/index.html"), to_key("index.html")};
}

std::optional<AssetResponse> serve_asset(const AssetProvider& provider, std::string_view url,
                                         const std::optional<std::string>& csp) {
  for (std::string& key : asset_key_candidates(url)) {
    auto body = provider.lookup_asset(key);
    if (!body) continue;
    AssetResponse response;
    response.mime_type = mime_type_for(key);
    response.body = std::move(*body);
    // The policy is only attached when the served key ends in ".html", so a ".htm" page or an
    // asset never gets one. Hashes are looked up for the key actually found, not for the requested
    // path.
    if (csp && key.ends_with(".html")) response.content_security_policy = csp_with_hashes(*csp, provider.page_csp_hashes(key));
    response.key = std::move(key);
    return response;
  }
  return std::nullopt;
}

std::string mime_type_for(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},        {".htm", "text/html"},          {".js", "text/javascript"},
      {".mjs", "text/javascript"},   {".css", "text/css"},           {".json", "application/json"},
      {".map", "application/json"},  {".svg", "image/svg+xml"},      {".png", "image/png"},
      {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},        {".gif", "image/gif"},
      {".webp", "image/webp"},       {".ico", "image/vnd.microsoft.icon"}, {".woff", "font/woff"},
      {".woff2", "font/woff2"},      {".ttf", "font/ttf"},           {".otf", "font/otf"},
      {".wasm", "application/wasm"}, {".txt", "text/plain"},         {".webmanifest", "application/manifest+json"},
  };
  size_t dot = key.rfind('.');
  size_t slash = key.rfind('/');
  // The dot counts only after the last slash, so "/a.b/c" has no extension. The extension is
  // lower-cased before matching, so ".JS" maps to text/javascript.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "application/octet-stream";
  std::string extension(key.substr(dot));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
  for (const auto& [suffix, type] : kTypes)
    if (extension == suffix) return std::string(type);
  return "application/octet-stream";
}

std::string csp_with_hashes(std::string_view csp, const std::vector<CspSourceHash>& hashes) {
  std::string result;
  size_t start = 0;
  // The policy is split on ";" and each directive trimmed of spaces and tabs. Empty directives,
  // such as those left by a trailing ";", are dropped, and the rest are rejoined with "; ".
  while (start <= csp.size()) {
    size_t end = csp.find(';', start);
    if (end == std::string_view::npos) end = csp.size();
    std::string directive(csp.substr(start, end - start));
    // Trim, keeping the directive's own spelling.
    directive.erase(0, directive.find_first_not_of(" \t"));
    // For an all-blank directive the first erase already emptied it. find_last_not_of then gives
    // npos, and npos + 1 wraps to 0, so nothing more is erased.
    directive.erase(directive.find_last_not_of(" \t") + 1);
    if (!directive.empty()) {
      // The name is the text before the first space. Hashes of the matching kind are appended in
      // the provider's order to every directive with that name.
      std::string name = directive.substr(0, directive.find(' '));
      std::optional<CspSourceHash::Kind> kind;
      if (name == "script-src") kind = CspSourceHash::Kind::Script;
      if (name == "style-src") kind = CspSourceHash::Kind::Style;
      if (kind)
        for (const auto& hash : hashes)
          if (hash.kind == *kind) directive += " " + hash.source;
      if (!result.empty()) result += "; ";
      result += directive;
    }
    start = end + 1;
  }
  return result;
}

}  // namespace webframe::detail

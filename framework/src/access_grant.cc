#include "webframe/access_grant.h"

#include <cctype>

namespace webframe {

bool glob_matches(std::string_view pattern, std::string_view text) {
  // Iterative matcher with one backtrack point per "*".
  size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      // After a mismatch the last star swallows one more character: "a*b*c" on "abxb" retries "c"
      // on "x", then on "b", and then fails.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

ErrorOr<UrlPattern> UrlPattern::parse(std::string_view text) {
  Error invalid("invalid URL pattern: " + std::string(text));
  size_t scheme_end = text.find("://");
  // No "://" or an empty scheme fails.
  if (scheme_end == std::string_view::npos || scheme_end == 0) return invalid;
  UrlPattern pattern;
  pattern.source_ = std::string(text);
  pattern.scheme_ = std::string(text.substr(0, scheme_end));
  std::string_view rest = text.substr(scheme_end + 3);
  size_t path_start = rest.find('/');
  std::string_view authority = rest.substr(0, path_start);
  std::string_view path = path_start == std::string_view::npos ? std::string_view() : rest.substr(path_start);
  // A bracketed IPv6 host may hold colons; the port follows the bracket.
  size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    pattern.host_ = std::string(authority.substr(0, colon));
    pattern.port_ = std::string(authority.substr(colon + 1));
    if (pattern.port_.empty()) return invalid;
  } else {
    pattern.host_ = std::string(authority);
  }
  if (pattern.host_.empty()) return invalid;
  // No path or a lone "/" matches every path.
  pattern.path_ = (path.empty() || path == "/") ? "*" : std::string(path);
  // Lower-cased like the parsed Url's scheme and host; port and path keep their case.
  for (char& c : pattern.scheme_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : pattern.host_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return pattern;
}

bool UrlPattern::matches(const Url& url) const {
  if (!glob_matches(scheme_, url.scheme) || !glob_matches(host_, url.host)) return false;
  // A "*" port also admits a URL without a port; otherwise the URL's port is compared as decimal
  // text, "" when it has none.
  if (port_ != "*") {
    std::string port = url.port ? std::to_string(*url.port) : std::string();
    if (!glob_matches(port_, port)) return false;
  }
  return glob_matches(path_, url.path);
}

PageOrigin PageOrigin::of(std::string_view page_url) {
  return PageOrigin{is_asset_origin(page_url), std::string(page_url)};
}

namespace {

// Asset pages match only entries without a remote pattern, and other pages only a remote pattern
// that matches their parsed URL; after that, any one matching label pattern suffices.
bool entry_admits(const GrantEntry& entry, std::string_view window_label, std::string_view webview_label,
                  const PageOrigin& origin) {
  if (origin.local) {
    if (entry.remote) return false;
  } else {
    if (!entry.remote) return false;
    auto url = Url::parse(origin.url);
    if (!url.ok() || !entry.remote->matches(url.value())) return false;
  }
  for (const auto& pattern : entry.webview_patterns)
    if (glob_matches(pattern, webview_label)) return true;
  for (const auto& pattern : entry.window_patterns)
    if (glob_matches(pattern, window_label)) return true;
  return false;
}

}  // namespace

std::vector<const GrantEntry*> AccessGrant::admit(std::string_view command, std::string_view window_label,
                                                  std::string_view webview_label, const PageOrigin& origin) const {
  // A matching denied entry refuses the call whatever is allowed.
  if (auto denied_entries = denied.find(command); denied_entries != denied.end())
    for (const auto& entry : denied_entries->second)
      if (entry_admits(entry, window_label, webview_label, origin)) return {};
  std::vector<const GrantEntry*> admitted;
  if (auto entries = allowed.find(command); entries != allowed.end())
    for (const auto& entry : entries->second)
      if (entry_admits(entry, window_label, webview_label, origin)) admitted.push_back(&entry);
  // Empty means refused; the pointers point into allowed and hold only while the grant is
  // unchanged.
  return admitted;
}

bool AccessGrant::covers(std::string_view command) const {
  return command.starts_with(kFrameworkCommandPrefix) || application_permissions;
}

std::string acl_refusal(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace webframe

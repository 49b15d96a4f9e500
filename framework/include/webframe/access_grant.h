// The access grant: which of the framework's own commands ("plugin:<component>|
// <command>") a page may call, by window label and page origin.
//
// Application commands (names without the "plugin:" prefix) are outside the
// grant unless `application_permissions` is set; the application then guards
// them itself. The grant is built once with the application context and never
// changes, so checks need no lock.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webframe/status.h"
#include "webframe/url.h"

namespace webframe {

inline constexpr std::string_view kFrameworkCommandPrefix = "plugin:";

// A glob over labels: "*" matches any run of characters, "?" one character;
// everything else matches itself, case-sensitively.
bool glob_matches(std::string_view pattern, std::string_view text);

// A URL pattern such as "http://127.0.0.1:*/*". Each of scheme, host, port and
// path is matched as a glob; "*" in the port admits any port, including none.
// Query and fragment are not examined. A pattern whose path is empty or "/"
// admits any path.
class UrlPattern {
 public:
  // Fails with "invalid URL pattern: <text>".
  static ErrorOr<UrlPattern> parse(std::string_view text);

  bool matches(const Url& url) const;
  const std::string& source() const { return source_; }

 private:
  std::string source_;
  std::string scheme_, host_, port_, path_;
};

// Where the calling page lives.
struct PageOrigin {
  // Local: a page served at the asset origin. Remote: any other page, with
  // its URL.
  bool local = false;
  std::string url;

  static PageOrigin of(std::string_view page_url);
};

struct GrantEntry {
  // No remote pattern: the entry admits local pages only.
  std::optional<UrlPattern> remote;
  std::vector<std::string> window_patterns;
  std::vector<std::string> webview_patterns;
  // Key into `AccessGrant::command_scopes`; none in practice.
  std::optional<std::string> scope;
};

struct AccessGrant {
  std::map<std::string, std::vector<GrantEntry>, std::less<>> allowed;
  std::map<std::string, std::vector<GrantEntry>, std::less<>> denied;
  std::map<std::string, std::string, std::less<>> command_scopes;
  std::map<std::string, std::string, std::less<>> global_scopes;
  bool application_permissions = false;

  // The entries that admit `command` for a page in window `window_label`,
  // webview `webview_label`, at `origin`; empty when the call is refused.
  // A denied entry that matches refuses, whatever the allowed table says.
  std::vector<const GrantEntry*> admit(std::string_view command, std::string_view window_label,
                                       std::string_view webview_label, const PageOrigin& origin) const;

  // Whether a page call of `command` must pass `admit`.
  bool covers(std::string_view command) const;
};

// "Command <command> not allowed by ACL"
std::string acl_refusal(std::string_view command);

}  // namespace webframe

/*
 * Builds the JSON crash records: base_report fills the fields both kinds share, and the two public
 * builders add their own context and frames. Text fields are capped in characters, not bytes,
 * through truncate_chars, and panic file paths pass through normalize_panic_file so only the part
 * inside the source tree remains.
 */
#include "crash/crash_report.h"

#include <vector>

namespace tavrin {
namespace {

using webframe::Json;

// Caps counted in characters for the version, thread name and panic file.
constexpr size_t kVersionChars = 32;
constexpr size_t kThreadChars = 64;
constexpr size_t kFileChars = 256;
// Besides "src", the folder that holds our other native sources.
constexpr std::string_view kProjectFolder = "framework";

// Lengths of UTF-8 sequences by lead byte; bytes that cannot start one count
// as one character, so invalid text is still cut somewhere sensible.
size_t sequence_length(unsigned char lead) {
  // Continuation bytes 0x80 to 0xBF and bytes 0xF8 to 0xFF fall through to a length of 1, as do
  // ASCII bytes.
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

Json base_report(std::string_view app_version, std::string_view error_code, uint64_t now_secs) {
  Json report = Json::object();
  report["app_version"] = truncate_chars(app_version, kVersionChars);
  report["arch"] = kCrashArch;
  // Rounds down to the minute: 1700000099 becomes 1700000040.
  report["created_at"] = now_secs - now_secs % 60;
  report["error_code"] = error_code;
  report["os"] = kCrashOs;
  report["schema"] = kCrashReportSchema;
  report["source"] = "host";
  return report;
}

}  // namespace

std::string truncate_chars(std::string_view text, size_t n) {
  size_t at = 0;
  // Each step skips one whole sequence; the min stops a sequence cut off at the end of the text,
  // e.g. "a" then a four-byte emoji then "b" with n = 2 stops after 5 bytes.
  for (size_t count = 0; count < n && at < text.size(); ++count)
    at = std::min(text.size(), at + sequence_length(static_cast<unsigned char>(text[at])));
  return std::string(text.substr(0, at));
}

std::string normalize_panic_file(std::string_view file) {
  std::string text(file);
  for (char& c : text)
    if (c == '\\') c = '/';
  // Only a colon at index 1 is taken as a drive, so "C:" alone reduces to an empty path.
  if (text.size() >= 2 && text[1] == ':') text.erase(0, 2);

  std::vector<std::string_view> parts;
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    // Empty parts from doubled or leading slashes and "." parts are dropped, so
    // "src//./lib/./x.cc" yields src, lib, x.cc.
    if (!part.empty() && part != ".") parts.push_back(part);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (parts.empty()) return "<unknown>";

  // Without a "src" or project folder, the last two parts are kept.
  size_t first = parts.size() >= 2 ? parts.size() - 2 : 0;
  // Scanning from the end picks the last match: "/a/src/b/src/c.cc" keeps "src/c.cc".
  for (size_t i = parts.size(); i-- > 0;) {
    if (parts[i] == "src" || parts[i] == kProjectFolder) {
      first = i;
      break;
    }
  }
  std::string joined;
  for (size_t i = first; i < parts.size(); ++i) {
    if (!joined.empty()) joined.push_back('/');
    joined.append(parts[i]);
  }
  // The cap applies after joining, so "src/" plus 300 letters keeps 252 of them.
  return truncate_chars(joined, kFileChars);
}

Json host_panic_report(std::string_view app_version, std::string_view file, uint32_t line, std::string_view thread,
                       uint64_t now_secs) {
  Json report = base_report(app_version, "host_panic", now_secs);
  report["context"] = Json{{"thread", truncate_chars(thread, kThreadChars)}};
  // Always a single frame whose function is "panic"; only file and line vary.
  report["frames"] = Json::array({Json{{"file", normalize_panic_file(file)}, {"function", "panic"}, {"line", line}}});
  return report;
}

Json backend_exit_report(std::string_view app_version, int32_t exit_code, std::optional<int> signal,
                         uint64_t uptime_secs, uint64_t now_secs) {
  Json report = base_report(app_version, "host_sidecar_died", now_secs);
  // An absent signal is written as JSON null, so the key is always present.
  report["context"] = Json{{"exit_code", exit_code},
                           {"signal", signal ? Json(*signal) : Json(nullptr)},
                           {"uptime_secs", uptime_secs}};
  report["frames"] = Json::array();
  return report;
}

}  // namespace tavrin

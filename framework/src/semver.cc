/*
 * Parses, prints and orders semantic versions. `parse` splits off build metadata at the first '+',
 * then a pre-release at the first '-' of what is left, then reads three numeric parts. Ordering
 * compares major, minor and patch as numbers, then the pre-release; build metadata does not take
 * part.
 */
#include "webframe/semver.h"

#include <charconv>

namespace webframe {
namespace {

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_numeric(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Dot-separated, non-empty identifiers; numeric ones without leading zeros
// when `numeric_rule` (pre-release).
bool valid_identifiers(std::string_view s, bool numeric_rule) {
  if (s.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t end = s.find('.', start);
    // With npos the substring runs to the end of the text.
    std::string_view part = s.substr(start, end == std::string_view::npos ? end : end - start);
    if (part.empty()) return false;
    for (char c : part)
      if (!is_identifier_char(c)) return false;
    // Leading zeros are refused only in numeric pre-release parts; build metadata such as "001"
    // passes.
    if (numeric_rule && is_numeric(part) && part.size() > 1 && part[0] == '0') return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

bool parse_number(std::string_view s, uint64_t& out) {
  // Refuses leading zeros. from_chars reports an error on values above the uint64_t range, so
  // "18446744073709551616" fails.
  if (!is_numeric(s) || (s.size() > 1 && s[0] == '0')) return false;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && ptr == s.data() + s.size();
}

int compare_pre_release(std::string_view a, std::string_view b) {
  // A version with no pre-release ranks above one that has one: 1.0.0 > 1.0.0-rc.1, so an empty
  // `a` gives 1.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  while (true) {
    size_t ea = a.find('.'), eb = b.find('.');
    std::string_view pa = a.substr(0, ea), pb = b.substr(0, eb);
    bool na = is_numeric(pa), nb = is_numeric(pb);
    int c = 0;
    if (na && nb) {
      // Numbers have no leading zeros, so a longer one is larger: "11" beats "2" on length alone.
      // Equal lengths compare as text, and no number can overflow.
      c = pa.size() != pb.size() ? (pa.size() < pb.size() ? -1 : 1) : pa.compare(pb);
    } else if (na != nb) {
      // A numeric part ranks below an alphanumeric one.
      c = na ? -1 : 1;
    } else {
      c = pa.compare(pb);
    }
    if (c != 0) return c < 0 ? -1 : 1;
    // When all shared parts are equal, the one with fewer parts is lower: "alpha" < "alpha.1".
    if (ea == std::string_view::npos || eb == std::string_view::npos)
      return ea == eb ? 0 : (ea == std::string_view::npos ? -1 : 1);
    a.remove_prefix(ea + 1);
    b.remove_prefix(eb + 1);
  }
}

}  // namespace

ErrorOr<SemVer> SemVer::parse(std::string_view text) {
  Error invalid("invalid semantic version: " + std::string(text));
  SemVer v;
  std::string_view core = text;
  // '+' is split off first, so a '-' inside the build metadata, as in "1.0.0+build-5", is not
  // taken as the start of a pre-release.
  if (size_t plus = core.find('+'); plus != std::string_view::npos) {
    v.build_metadata = core.substr(plus + 1);
    if (!valid_identifiers(v.build_metadata, false)) return invalid;
    core = core.substr(0, plus);
  }
  if (size_t dash = core.find('-'); dash != std::string_view::npos) {
    v.pre_release = core.substr(dash + 1);
    if (!valid_identifiers(v.pre_release, true)) return invalid;
    core = core.substr(0, dash);
  }
  size_t d1 = core.find('.');
  size_t d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return invalid;
  if (!parse_number(core.substr(0, d1), v.major) || !parse_number(core.substr(d1 + 1, d2 - d1 - 1), v.minor) ||
      !parse_number(core.substr(d2 + 1), v.patch))
    return invalid;
  return v;
}

std::string SemVer::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) s += "-" + pre_release;
  if (!build_metadata.empty()) s += "+" + build_metadata;
  return s;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // Build metadata is not compared.
  return compare_pre_release(a.pre_release, b.pre_release) <=> 0;
}

}  // namespace webframe

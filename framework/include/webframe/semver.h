// Semantic versions ("1.0.8", "2.1.0-rc.1+build.5").
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "webframe/status.h"

namespace webframe {

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;     // empty when none
  std::string build_metadata;  // empty when none

  // Fails with "invalid semantic version: <text>".
  static ErrorOr<SemVer> parse(std::string_view text);
  std::string to_string() const;

  // Precedence order; build metadata does not take part.
  friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
  friend bool operator==(const SemVer& a, const SemVer& b) { return (a <=> b) == 0; }
};

}  // namespace webframe

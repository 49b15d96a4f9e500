/*
 * Reads confidence thresholds from JSON numbers or exact decimal strings and returns a value only
 * when it is finite and within 0 to 1.
 */
#include "core/threshold.h"

#include <charconv>
#include <cmath>
#include <string>

namespace devbackend {

bool IsThreshold(double value) { return std::isfinite(value) && value >= 0 && value <= 1; }

std::optional<double> ParseThreshold(const Json& value) {
  double parsed = 0;
  if (value.is_number()) {
    parsed = value.get<double>();
  } else if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    // from_chars skips no leading blanks and must reach the end of the text, so " 0.5", "0.5 " and
    // "0,5" fail. Out-of-range text such as "1e400" also fails here, with an error code.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // from_chars accepts text such as "nan" and "inf", so the range check has to come after parsing
  // as well.
  if (!IsThreshold(parsed)) return std::nullopt;
  return parsed;
}

}  // namespace devbackend

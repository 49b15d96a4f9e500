// De-anonymization: placeholders in returned text replaced by the values
// they stand for.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace devbackend {

struct RestoredText {
  std::string text;
  int64_t replacements_made = 0;
  // Placeholders found that the table does not hold, each once, in order of
  // first appearance.
  std::vector<std::string> unmatched_placeholders;
};

// Replaces every placeholder ("[", an upper-case letter, upper-case letters
// or underscores, "_", digits, "]") that `table` holds.
RestoredText RestorePlaceholders(std::string_view text,
                                 const std::map<std::string, std::string>& table);

}  // namespace devbackend

/*
 * Replaces each placeholder-shaped token found in the text with its value from the table, copying
 * all other text unchanged and collecting the unknown tokens.
 */
#include "anonymize/restorer.h"

#include <re2/re2.h>

#include <set>

namespace devbackend {

RestoredText RestorePlaceholders(std::string_view text,
                                 const std::map<std::string, std::string>& table) {
  // Compiled once and shared by all calls.
  static const RE2 placeholder(R"(\[[A-Z][A-Z_]*_[0-9]+\])");
  RestoredText out;
  std::set<std::string> unmatched_seen;
  const re2::StringPiece input(text.data(), text.size());
  size_t cursor = 0;
  re2::StringPiece m;
  while (cursor < text.size() &&
         placeholder.Match(input, cursor, text.size(), RE2::UNANCHORED, &m, 1)) {
    const size_t begin = static_cast<size_t>(m.data() - text.data());
    const std::string found(m.data(), m.size());
    out.text.append(text.substr(cursor, begin - cursor));
    if (auto it = table.find(found); it != table.end()) {
      out.text += it->second;
      ++out.replacements_made;
    } else {
      out.text += found;
      // The set removes repeats while the vector keeps the order in which tokens were first seen.
      if (unmatched_seen.insert(found).second) out.unmatched_placeholders.push_back(found);
    }
    // Resuming after the match means inserted values are never scanned again, even if they look
    // like placeholders.
    cursor = begin + m.size();
  }
  out.text.append(text.substr(cursor));
  return out;
}

}  // namespace devbackend

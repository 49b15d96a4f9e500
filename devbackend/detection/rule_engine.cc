/*
 * Records where each custom rule matches a UTF-8 text, then turns those matches into findings or
 * dismissals. The constructor compiles every rule with RE2, with terms escaped to literals. It
 * stores each rule's non-empty match spans as byte ranges, in rule order, until the shared budget
 * runs out. FlaggedFindings and Dismiss read only those stored spans, and both add to hits_.
 * CheckRulePattern vets a user pattern on its own before it is stored.
 */
#include "detection/rule_engine.h"

#include <re2/re2.h>

#include <algorithm>
#include <memory>

#include "core/text.h"

namespace devbackend {
namespace {

// Counted in code points, not bytes, so 501 ASCII letters are rejected.
constexpr size_t kMaxPatternLength = 500;

RE2::Options MatchOptions(bool case_sensitive, int64_t max_mem) {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_case_sensitive(case_sensitive);
  options.set_max_mem(max_mem);
  return options;
}

// ASCII is decided directly. Any other code point is encoded back to UTF-8 and must fully match
// one letter, number or underscore; for example, 0xE9 becomes the bytes C3 A9.
bool IsWordCodePoint(uint32_t cp) {
  if (cp < 0x80) {
    return (cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') ||
           cp == '_';
  }
  static const RE2 word(R"([\p{L}\p{N}_])");
  std::string utf8;
  // Re-encode the one code point to test it against the Unicode classes.
  if (cp < 0x800) {
    utf8 = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
  } else if (cp < 0x10000) {
    utf8 = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
            static_cast<char>(0x80 | (cp & 0x3F))};
  } else {
    utf8 = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
            static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
  }
  return RE2::FullMatch(utf8, word);
}

// Whether [begin, end) stands as a whole word: no letter, digit or
// underscore directly before or after it.
bool IsWholeWord(std::string_view text, size_t begin, size_t end) {
  // Steps back over continuation bytes (10xxxxxx) to the lead byte of the code point just before
  // begin.
  if (begin > 0) {
    size_t prev = begin - 1;
    while (prev > 0 && (static_cast<unsigned char>(text[prev]) & 0xC0) == 0x80) --prev;
    size_t i = prev;
    if (IsWordCodePoint(NextCodePoint(text, i))) return false;
  }
  if (end < text.size()) {
    size_t i = end;
    if (IsWordCodePoint(NextCodePoint(text, i))) return false;
  }
  return true;
}

bool Overlaps(size_t a0, size_t a1, size_t b0, size_t b1) { return a0 < b1 && b0 < a1; }

}  // namespace

std::optional<std::string> CheckRulePattern(std::string_view pattern) {
  if (CodePointCount(pattern) > kMaxPatternLength) return "pattern_too_long";
  // Checked case-sensitively under the default memory cap, so a run given a smaller cap can still
  // fail to compile the same pattern.
  const RE2 re(re2::StringPiece(pattern.data(), pattern.size()),
               MatchOptions(true, RuleBudget{}.max_pattern_memory));
  if (!re.ok()) return "bad_pattern";
  // A pattern that can match nothing at all would flag empty spans at every
  // position; probe a few short texts for an empty leftmost match.
  for (std::string_view probe : {"", "a", " ", "a b", "1"}) {
    const re2::StringPiece input(probe.data(), probe.size());
    for (size_t pos = 0; pos <= probe.size(); ++pos) {
      re2::StringPiece m;
      // An unanchored search from each position reports the leftmost match from there. An empty
      // one rejects the pattern, as "a*" gives on the empty probe.
      if (re.Match(input, pos, probe.size(), RE2::UNANCHORED, &m, 1) && m.empty()) {
        return "pattern_matches_empty";
      }
    }
  }
  return std::nullopt;
}

RuleEngine::RuleEngine(std::string_view text, const std::vector<RuleSpec>& rules,
                       const RuleBudget& budget) {
  // One deadline covers all rules; rules not reached before it get no occurrences entry at all.
  const auto deadline = std::chrono::steady_clock::now() + budget.total_time;
  const re2::StringPiece input(text.data(), text.size());
  for (const RuleSpec& rule : rules) {
    if (std::chrono::steady_clock::now() >= deadline) {
      budget_exhausted_ = true;
      break;
    }
    const std::string pattern = rule.rule_type == "regex" ? rule.term : RE2::QuoteMeta(rule.term);
    const RE2 re(pattern, MatchOptions(rule.case_sensitive, budget.max_pattern_memory));
    // A rule skipped here leaves no occurrences entry, so neither FlaggedFindings nor Dismiss sees
    // it.
    if (!re.ok()) continue;  // stored patterns were checked; a failure here is a memory cap
    Occurrences occ{rule, {}};
    size_t pos = 0;
    re2::StringPiece m;
    // Because pos only moves forward, spans come out ascending and non-overlapping, and Dismiss
    // relies on that order. pos may equal the text size so that a match at the very end is still
    // tried.
    while (pos <= text.size() && re.Match(input, pos, text.size(), RE2::UNANCHORED, &m, 1)) {
      const size_t begin = static_cast<size_t>(m.data() - text.data());
      const size_t end = begin + m.size();
      if (end > begin && (!rule.whole_word || IsWholeWord(text, begin, end))) {
        occ.spans.emplace_back(begin, end);
      }
      // A match [3,7) resumes the search at 7, and an empty match at 5 resumes at 6, so the loop
      // always advances.
      pos = end > begin ? end : begin + 1;
      // Only recorded spans count toward the cap. The clock is read whenever that count is a
      // multiple of 256, including zero, so it is read on every search until a span is recorded.
      if (occ.spans.size() >= budget.max_matches_per_rule ||
          ((occ.spans.size() & 255) == 0 && std::chrono::steady_clock::now() >= deadline)) {
        // The spans found so far are still kept. The outer loop then stops, so later rules are
        // skipped, as the match-budget test expects.
        budget_exhausted_ = true;
        break;
      }
    }
    occurrences_.push_back(std::move(occ));
    if (budget_exhausted_) break;
  }
}

// Walks rules in their given order, so an earlier rule claims overlapping text first. Each call
// counts its spans into hits_ again.
std::vector<Finding> RuleEngine::FlaggedFindings() {
  std::vector<Finding> out;
  SpanSet taken;
  for (const Occurrences& occ : occurrences_) {
    const RuleSpec& rule = occ.rule;
    if (rule.kind != "always_flag") continue;
    for (const auto& [begin, end] : occ.spans) {
      if (taken.Overlaps(begin, end)) continue;
      taken.Add(begin, end);
      Finding f;
      f.begin = begin;
      f.end = end;
      f.confidence = 0.95;
      f.source = "rule";
      f.rule_id = rule.id;
      // A label takes precedence over pii_type: the finding becomes OTHER and carries that label.
      if (rule.label) {
        f.pii_type = "OTHER";
        f.custom_label = rule.label;
      } else {
        f.pii_type = rule.pii_type.value_or("OTHER");
      }
      out.push_back(std::move(f));
      ++hits_[rule.id];
    }
  }
  SortByPosition(out);
  return out;
}

void RuleEngine::Dismiss(std::vector<Finding>& findings) {
  for (const Occurrences& occ : occurrences_) {
    const RuleSpec& rule = occ.rule;
    if (rule.kind != "never_flag" || occ.spans.empty()) continue;
    for (Finding& f : findings) {
      if (f.status == "rejected") continue;
      if (rule.pii_type && *rule.pii_type != f.pii_type) continue;
      // Spans are sorted; the first occurrence ending after the finding's
      // start is the only one that can overlap it first.
      auto it = std::lower_bound(occ.spans.begin(), occ.spans.end(), f.begin,
                                 [](const auto& span, size_t b) { return span.second <= b; });
      // Since span ends ascend too, lower_bound yields the first span ending after f.begin, and it
      // overlaps only if it starts before f.end. In the test, span [0,13) rejects finding [8,14),
      // while nothing ends after 18 for finding [18,28).
      if (it != occ.spans.end() && Overlaps(it->first, it->second, f.begin, f.end)) {
        f.status = "rejected";
        f.rule_id = rule.id;
        ++hits_[rule.id];
      }
    }
  }
}

}  // namespace devbackend

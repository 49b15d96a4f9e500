/*
 * Finds structured data and person names with RE2. Each built-in pattern has a type, a priority, a
 * confidence and a validator. The validator may drop a raw match or shorten it. All surviving
 * candidates go to ResolveOverlaps, which keeps them greedily by priority, then length, then
 * position. Person names use three patterns of their own and are also filtered against spans
 * already taken. Both pattern sets are compiled once, on first use, into function-local statics.
 */
#include "detection/patterns.h"

#include <re2/re2.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "detection/checksums.h"

namespace devbackend {
namespace {

// Byte offsets into the text; end is exclusive.
struct Span {
  size_t begin;
  size_t end;
};

// Returns the span to keep for a raw match, or nothing to drop it.
using Validator = std::function<std::optional<Span>(std::string_view text, Span match)>;

struct Pattern {
  const char* type;
  int priority;  // higher wins where matches overlap
  double confidence;
  std::unique_ptr<RE2> re;
  Validator validate;
};

// An invalid pattern stops the process rather than leaving a detector that never matches.
std::unique_ptr<RE2> Compile(const char* pattern) {
  RE2::Options options;
  options.set_log_errors(false);
  auto re = std::make_unique<RE2>(pattern, options);
  if (!re->ok()) std::abort();  // built-in patterns are fixed; a typo is a build fault
  return re;
}

int CountDigits(std::string_view s) {
  return static_cast<int>(std::count_if(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

std::optional<Span> ValidateIban(std::string_view text, Span m) {
  // The match may run into the following word; shorten it until the check
  // digits fit, ending on a letter or digit.
  for (size_t end = m.end; end > m.begin + 14; --end) {
    const char last = text[end - 1];
    if (last == ' ') continue;
    if (IsValidIban(text.substr(m.begin, end - m.begin))) return Span{m.begin, end};
  }
  return std::nullopt;
}

// The check is made on the first byte of the match, which the pattern makes a digit.
std::optional<Span> ValidateCard(std::string_view text, Span m) {
  // Card numbers begin with 2 to 6 (the major networks); long digit runs of
  // other kinds would otherwise pass the Luhn check one time in ten.
  if (text[m.begin] < '2' || text[m.begin] > '6') return std::nullopt;
  if (!PassesLuhn(text.substr(m.begin, m.end - m.begin))) return std::nullopt;
  return m;
}

// Digits are counted apart from blanks, slashes, hyphens, the plus sign and parentheses, so "+49
// 30 1234567" counts 11.
std::optional<Span> ValidatePhone(std::string_view text, Span m) {
  const int digits = CountDigits(text.substr(m.begin, m.end - m.begin));
  if (digits < 7 || digits > 15) return std::nullopt;
  return m;
}

// Sentence punctuation at the end belongs to the sentence, so "…?a=1." keeps "…?a=1". Fewer than 8
// bytes left drops the match.
std::optional<Span> TrimUrl(std::string_view text, Span m) {
  while (m.end > m.begin && std::string_view(".,;:!?").find(text[m.end - 1]) != std::string_view::npos) {
    --m.end;
  }
  if (m.end - m.begin < 8) return std::nullopt;
  return m;
}

// Callers pass only digit runs that the date pattern has already matched.
int ToInt(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

// Day-first dates (31.12.2024, 31/12/2024) and ISO dates (2024-12-31) must
// name a real day of a month.
std::optional<Span> ValidateNumericDate(std::string_view text, Span m) {
  const std::string_view s = text.substr(m.begin, m.end - m.begin);
  int day, month;
  if (s.size() == 10 && s[4] == '-') {
    month = ToInt(s.substr(5, 2));
    day = ToInt(s.substr(8, 2));
  } else {
    const size_t sep1 = s.find_first_of("./");
    const size_t sep2 = s.find_first_of("./", sep1 + 1);
    day = ToInt(s.substr(0, sep1));
    month = ToInt(s.substr(sep1 + 1, sep2 - sep1 - 1));
  }
  // Only the ranges 1–31 and 1–12 are checked, so "99.99.2024" is dropped.
  if (day < 1 || day > 31 || month < 1 || month > 12) return std::nullopt;
  return m;
}

std::optional<Span> Accept(std::string_view, Span m) { return m; }

// English names spelled the same as the German ones, such as April and August, are listed only
// once.
constexpr const char* kMonths =
    "(?:Januar|Februar|März|April|Mai|Juni|Juli|August|September|Oktober|November|Dezember|"
    "January|February|March|May|June|July|October|December)";

// Priorities fall from 10 to 4 in the order the header gives. The two date patterns share priority
// 5, so between them, length and then position decide.
std::vector<Pattern> BuildPatterns() {
  std::vector<Pattern> p;
  // Two capitals, two digits, then 11 to 30 letters or digits, each optionally after a single
  // blank.
  p.push_back({"IBAN", 10, 0.99,
               Compile(R"(\b[A-Z]{2}[0-9]{2}(?: ?[A-Z0-9]){11,30}\b)"), ValidateIban});
  // 13 to 19 digits, with at most one blank or hyphen between two digits.
  p.push_back({"CREDIT_CARD", 9, 0.96, Compile(R"(\b(?:[0-9][ -]?){12,18}[0-9]\b)"),
               ValidateCard});
  p.push_back({"EMAIL", 8, 0.97,
               Compile(R"([A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,})"),
               Accept});
  // The URL runs until white space, a quote or a bracket.
  p.push_back({"URL", 7, 0.9, Compile(R"(\b(?:https?://|www\.)[^\s<>"'()\[\]{}]+)"), TrimUrl});
  p.push_back({"IP_ADDRESS", 6, 0.88,
               Compile(R"(\b(?:(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\.){3})"
                       R"((?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\b)"),
               Accept});
  p.push_back({"DATE", 5, 0.85,
               Compile(R"(\b[0-9]{1,2}[./][0-9]{1,2}[./](?:[0-9]{4}|[0-9]{2})\b|\b[0-9]{4}-[0-9]{2}-[0-9]{2}\b)"),
               ValidateNumericDate});
  p.push_back({"DATE", 5, 0.85,
               Compile((std::string(R"(\b[0-9]{1,2}\.? )") + kMonths + R"( [0-9]{4}\b|\b)" +
                        kMonths + R"( [0-9]{1,2}, [0-9]{4}\b)")
                           .c_str()),
               Accept});
  p.push_back({"PHONE", 4, 0.8,
               Compile(R"((?:\+[0-9]{1,3} ?(?:\(0\) ?)?|\b0)[0-9]{1,5}(?:[ /-]?[0-9]{2,}){1,4}\b)"),
               ValidatePhone});
  return p;
}

// The static is built on the first call only; C++ makes that first initialization happen once even
// across threads.
const std::vector<Pattern>& Patterns() {
  static const std::vector<Pattern> patterns = BuildPatterns();
  return patterns;
}

// Calls `on_match` for every non-overlapping match of `re` in `text`.
void ForEachMatch(const RE2& re, std::string_view text,
                  const std::function<void(Span)>& on_match) {
  // The whole text is passed on every call, and pos only moves the start of the search.
  size_t pos = 0;
  re2::StringPiece match;
  const re2::StringPiece input(text.data(), text.size());
  while (pos <= text.size() &&
         re.Match(input, pos, text.size(), RE2::UNANCHORED, &match, 1)) {
    const size_t begin = static_cast<size_t>(match.data() - text.data());
    const size_t end = begin + match.size();
    if (end > begin) on_match({begin, end});
    // Searching resumes at the end of each match, so matches of one pattern never overlap. An
    // empty match would advance one byte instead of looping forever.
    pos = end > begin ? end : begin + 1;
  }
}

// Keeps the findings of higher priority where they overlap.
std::vector<Finding> ResolveOverlaps(std::vector<std::pair<int, Finding>> candidates,
                                     const SpanSet* taken) {
  // Higher priority comes first, then the longer span, then the earlier one. Example: the digits
  // of "DE89370400440532013000" may also match as a phone number, but the IBAN at priority 10 is
  // accepted first and the phone candidate then overlaps it.
  std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    const size_t la = a.second.end - a.second.begin, lb = b.second.end - b.second.begin;
    if (la != lb) return la > lb;
    return a.second.begin < b.second.begin;
  });
  SpanSet accepted;
  std::vector<Finding> out;
  for (auto& [priority, f] : candidates) {
    if (accepted.Overlaps(f.begin, f.end)) continue;
    // taken is checked after accepted; it is null for structured data.
    if (taken && taken->Overlaps(f.begin, f.end)) continue;
    accepted.Add(f.begin, f.end);
    out.push_back(std::move(f));
  }
  // Acceptance follows priority order, so position order has to be restored.
  SortByPosition(out);
  return out;
}

// First names common in German- and English-language letters. Only names
// that begin and end with an ASCII letter, so that RE2's ASCII word
// boundaries delimit them.
constexpr const char* kFirstNames =
    "Alexander|Andrea|Andreas|Anna|Anne|Barbara|Benjamin|Birgit|Charlotte|Christian|"
    "Christina|Claudia|Daniel|David|Elena|Elisabeth|Emily|Emma|Eva|Felix|Florian|Frank|"
    "Gabriele|Hannah|Hans|Heike|Helga|Jan|Jana|Jennifer|Jessica|Johanna|John|Jonas|Julia|"
    "Karin|Katharina|Klaus|Laura|Lea|Lena|Lisa|Lukas|Manfred|Maria|Marie|Markus|Martin|"
    "Matthias|Max|Michael|Michaela|Monika|Nicole|Niklas|Oliver|Patrick|Paul|Peter|Petra|"
    "Philipp|Robert|Sabine|Sandra|Sarah|Sebastian|Sophie|Stefan|Stefanie|Susanne|Thomas|"
    "Tim|Tobias|Ursula|Uwe|Wolfgang|James|Mary|William|Elizabeth|Richard|Joseph|Linda|"
    "Susan|Charles|Karen|Emilia|Noah|Olivia|Sophia";

// Each field holds a compiled name pattern, used in FindPersonNames in the order full, titled,
// first.
struct NamePatterns {
  std::unique_ptr<RE2> full;    // first name + surname
  std::unique_ptr<RE2> titled;  // courtesy title + name (group 1 is the name)
  std::unique_ptr<RE2> first;   // first name alone
};

const NamePatterns& Names() {
  static const NamePatterns names = [] {
    // \p{Lu} and \p{Ll} are Unicode classes, so "Müller" matches. The optional part covers double
    // names such as "Hartley-Jones".
    const std::string surname = R"(\p{Lu}\p{Ll}+(?:-\p{Lu}\p{Ll}+)?)";
    NamePatterns n;
    // An optional initial such as "J." may stand between the first name and the surname.
    n.full = Compile((std::string(R"(\b(?:)") + kFirstNames + R"()(?: [A-Z]\.)? )" + surname).c_str());
    // A title from the list, optionally followed by "Dr." or "Prof.", then one or two surnames,
    // captured together as group 1.
    n.titled = Compile((std::string(R"(\b(?:Herrn?|Frau|Mr\.?|Mrs\.?|Ms\.?)(?: Dr\.| Prof\.)? ()") +
                        surname + R"((?: )" + surname + R"()?))")
                           .c_str());
    // The trailing \b keeps "Annas" from matching "Anna".
    n.first = Compile((std::string(R"(\b(?:)") + kFirstNames + R"()\b)").c_str());
    return n;
  }();
  return names;
}

}  // namespace

// Every pattern scans the whole text on its own. Overlaps between patterns are settled only
// afterwards, in ResolveOverlaps.
std::vector<Finding> FindStructuredData(std::string_view text) {
  std::vector<std::pair<int, Finding>> candidates;
  for (const Pattern& p : Patterns()) {
    ForEachMatch(*p.re, text, [&](Span m) {
      if (auto kept = p.validate(text, m)) {
        Finding f;
        f.begin = kept->begin;
        f.end = kept->end;
        f.pii_type = p.type;
        f.confidence = p.confidence;
        f.source = "pattern";
        candidates.emplace_back(p.priority, std::move(f));
      }
    });
  }
  return ResolveOverlaps(std::move(candidates), nullptr);
}

// Priorities 3, 2 and 1 rank a full name over a titled name over a first name alone. For "Anna
// Schmidt", the lone "Anna" candidate overlaps the full name and loses.
std::vector<Finding> FindPersonNames(std::string_view text, const SpanSet& taken) {
  std::vector<std::pair<int, Finding>> candidates;
  const auto add = [&](Span s, double confidence, int priority) {
    Finding f;
    f.begin = s.begin;
    f.end = s.end;
    f.pii_type = "PERSON";
    f.confidence = confidence;
    f.source = "ner";
    candidates.emplace_back(priority, std::move(f));
  };
  const NamePatterns& n = Names();
  ForEachMatch(*n.full, text, [&](Span m) { add(m, 0.85, 3); });
  // The titled pattern reports the name without its title: group 1.
  {
    const re2::StringPiece input(text.data(), text.size());
    re2::StringPiece groups[2];
    size_t pos = 0;
    // Group 0 is the whole match and group 1 the name. pos moves past the whole match, title
    // included.
    while (pos < text.size() &&
           n.titled->Match(input, pos, text.size(), RE2::UNANCHORED, groups, 2)) {
      const size_t begin = static_cast<size_t>(groups[1].data() - text.data());
      add({begin, begin + groups[1].size()}, 0.8, 2);
      pos = static_cast<size_t>(groups[0].data() - text.data()) + groups[0].size();
    }
  }
  ForEachMatch(*n.first, text, [&](Span m) { add(m, 0.55, 1); });
  // Names that overlap taken are dropped before any name is accepted.
  return ResolveOverlaps(std::move(candidates), &taken);
}

}  // namespace devbackend

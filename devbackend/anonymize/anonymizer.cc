/*
 * Anonymize maps each finding's UTF-16 offsets to byte offsets through Utf16Index, keeps the
 * visible ones, orders them by start (longer first at equal starts) and walks the text once with a
 * cursor, copying the gaps and writing a placeholder for each span. The placeholder comes from the
 * caller's PlaceholderSource; its prefix is the entity label from `labels`, else an OTHER
 * finding's custom label, else the type's tag. Mentions sharing a cluster id are all passed on
 * with the value of the first one replaced.
 */
#include "anonymize/anonymizer.h"

#include <algorithm>

#include "core/pii_types.h"
#include "core/text.h"

namespace devbackend {

bool IsDetectionVisible(const Detection& d, const VisibilityFilters& filters) {
  // A rejected finding stays hidden whatever the type, label or confidence.
  if (d.status == "rejected") return false;
  // Only OTHER findings are asked for a custom label; an OTHER finding without one falls through
  // to the type filter like any other type.
  const auto label = d.pii_type == "OTHER" ? CustomLabelOf(d) : std::nullopt;
  if (label) {
    if (filters.disabled_labels.count(*label)) return false;
  } else if (filters.enabled_types && !filters.enabled_types->count(d.pii_type)) {
    return false;
  }
  // Confirmed findings skip the threshold, which is inclusive: confidence 0.5 against threshold
  // 0.5 counts.
  return d.status == "confirmed" || d.confidence >= filters.threshold;
}

// For example ("PERSON", 3) gives "[PERSON_3]".
std::string MakePlaceholder(std::string_view prefix, long long number) {
  return "[" + std::string(prefix) + "_" + std::to_string(number) + "]";
}

AnonymizedText Anonymize(std::string_view text, const std::vector<Detection>& detections,
                         const VisibilityFilters& filters, const LabelLookup& labels,
                         PlaceholderSource& placeholders) {
  const Utf16Index index(text);
  struct Span {
    size_t begin, end;
    const Detection* d;
  };
  std::vector<Span> spans;
  for (const Detection& d : detections) {
    // A negative start or an empty or reversed span is dropped before any offset conversion.
    if (!IsDetectionVisible(d, filters) || d.start < 0 || d.end <= d.start) continue;
    const auto b = index.ToByte(static_cast<size_t>(d.start));
    const auto e = index.ToByte(static_cast<size_t>(d.end));
    // An offset with no byte position in the text, such as one inside a surrogate pair, drops the
    // whole finding.
    if (!b || !e) continue;
    spans.push_back({*b, *e, &d});
  }
  // At equal starts the longer span comes first; stable_sort keeps identical spans in input order,
  // so the earlier detection wins.
  std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
    return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
  });

  AnonymizedText out;
  // The mentions of one entity (a full name, later the surname alone) stand
  // for the value of its first replaced mention and so share its placeholder.
  std::map<std::string, std::string> entity_values;
  size_t cursor = 0;
  for (const Span& s : spans) {
    // A span starting inside the last replacement is dropped whole, even where it reaches past
    // that replacement's end.
    if (s.begin < cursor) continue;  // overlaps the previous replacement
    const Detection& d = *s.d;
    std::string value(text.substr(s.begin, s.end - s.begin));
    // try_emplace keeps the first value stored, and spans run in text order: "Anna Weber" then
    // "Weber" in one cluster both yield "Anna Weber".
    if (d.cluster_id) value = entity_values.try_emplace(*d.cluster_id, value).first->second;
    std::optional<std::string> label = labels(d.pii_type, value);
    if (!label && d.pii_type == "OTHER") label = CustomLabelOf(d);
    const std::string prefix = label ? *label : std::string(PlaceholderTag(d.pii_type));
    Replacement r{s.begin, s.end, placeholders.PlaceholderFor(d.pii_type, value, prefix, label),
                  d.pii_type, value};
    out.text.append(text.substr(cursor, s.begin - cursor));
    out.text += r.placeholder;
    cursor = s.end;
    out.replacements.push_back(std::move(r));
  }
  // The text after the last replacement, or all of it when nothing was replaced.
  out.text.append(text.substr(cursor));
  return out;
}

}  // namespace devbackend

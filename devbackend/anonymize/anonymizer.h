// Anonymization: every visible finding replaced by its value's placeholder.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "storage/detections.h"

namespace devbackend {

// The review filters the frontend anonymizes with.
struct VisibilityFilters {
  std::optional<std::set<std::string>> enabled_types;  // absent: every type
  double threshold = 0.5;
  std::set<std::string> disabled_labels;
};

// Whether a finding counts: not rejected; an OTHER finding with a custom label
// counts unless that label is disabled, any other finding only when its type
// is enabled; and it is confirmed or its confidence reaches the threshold.
bool IsDetectionVisible(const Detection& d, const VisibilityFilters& filters);

// Hands out the placeholder of a value; one placeholder per value, type and
// prefix, so a value keeps its placeholder in every document of a project.
class PlaceholderSource {
 public:
  virtual ~PlaceholderSource() = default;
  // `label` is the custom or entity label behind `prefix`, or nothing when
  // the prefix is the type's own tag.
  virtual std::string PlaceholderFor(const std::string& pii_type, const std::string& value,
                                     const std::string& prefix,
                                     const std::optional<std::string>& label) = 0;
};

// The label an entity-label override gives a value of a type, if any.
using LabelLookup =
    std::function<std::optional<std::string>(const std::string& pii_type, const std::string& value)>;

struct Replacement {
  size_t begin = 0;  // byte offsets into the original text
  size_t end = 0;
  std::string placeholder;
  std::string pii_type;
  std::string value;  // what the placeholder stands for: the entity's first mention
};

struct AnonymizedText {
  std::string text;
  std::vector<Replacement> replacements;  // in text order
};

// Replaces the visible findings of `text` (offsets in UTF-16 code units).
// Findings with one cluster id are one entity and get one placeholder.
// Where visible findings overlap, the one that starts first (the longer one
// at equal starts) is replaced and the other left out. A finding whose
// offsets do not fit the text is skipped.
AnonymizedText Anonymize(std::string_view text, const std::vector<Detection>& detections,
                         const VisibilityFilters& filters, const LabelLookup& labels,
                         PlaceholderSource& placeholders);

// "[" prefix "_" number "]".
std::string MakePlaceholder(std::string_view prefix, long long number);

}  // namespace devbackend

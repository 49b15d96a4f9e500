/*
 * Looks up personal-data types by their position in kPiiTypes, and maps them to placeholder tags
 * and reserved labels.
 */
#include "core/pii_types.h"

#include <algorithm>

namespace devbackend {

bool IsPiiType(std::string_view s) { return PiiTypeRank(s) < kPiiTypes.size(); }

size_t PiiTypeRank(std::string_view type) {
  // find yields end when the type is absent, so an unknown type ranks kPiiTypes.size(); IsPiiType
  // relies on this.
  return static_cast<size_t>(std::find(kPiiTypes.begin(), kPiiTypes.end(), type) -
                             kPiiTypes.begin());
}

std::string_view PlaceholderTag(std::string_view type) {
  if (type == "ID_CARD") return "ID";
  if (type == "IP_ADDRESS") return "IP";
  if (type == "ORGANIZATION") return "ORG";
  if (type == "CASE_NUMBER") return "CASE";
  if (type == "LICENSE_PLATE") return "PLATE";
  if (type == "VAT_ID") return "VAT";
  // The returned view refers to the argument's text, so it must not outlive that text.
  return type;
}

bool IsValidLabel(std::string_view label) {
  if (label.size() < 2 || label.size() > 24) return false;
  return std::all_of(label.begin(), label.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || c == '_'; });
}

bool IsReservedLabel(std::string_view label) {
  return std::any_of(kPiiTypes.begin(), kPiiTypes.end(), [&](std::string_view t) {
    return t == label || PlaceholderTag(t) == label;
  });
}

}  // namespace devbackend

#include "detection/finding.h"

#include <algorithm>

namespace devbackend {

bool SpanSet::Overlaps(size_t begin, size_t end) const {
  // The spans are disjoint, so only the last span that starts before `end`
  // can reach into [begin, end).
  auto it = spans_.lower_bound(end);
  if (it == spans_.begin()) return false;
  --it;
  return it->second > begin;
}

void SpanSet::Add(size_t begin, size_t end) { spans_[begin] = end; }

void SortByPosition(std::vector<Finding>& findings) {
  std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
    return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
  });
}

}  // namespace devbackend

/*
 * Turns one UTF-8 text into detections, stage by stage. Each stage's findings pass through
 * Convert, which adds their spans to taken_. Calling PatternStage before NameStage is therefore
 * what keeps names out of pattern and rule findings. Convert also maps byte offsets to UTF-16
 * through index_. It gives every distinct type, label and normalized surface one cluster id from
 * clusters_, so repeats of an entity share it across both stages.
 */
#include "detection/detection_run.h"

#include "core/ids.h"
#include "core/json.h"
#include "detection/patterns.h"

namespace devbackend {

DetectionRun::DetectionRun(std::string_view text, const std::vector<RuleSpec>& rules,
                           const RuleBudget& budget)
    : text_(text), index_(text), rules_(text, rules, budget) {}

std::vector<Detection> DetectionRun::PatternStage() {
  // Findings from the rules take precedence: any pattern finding that overlaps one of them is
  // dropped, while the rule findings themselves are all kept.
  std::vector<Finding> flagged = rules_.FlaggedFindings();
  SpanSet flagged_spans;
  for (const Finding& f : flagged) flagged_spans.Add(f.begin, f.end);
  std::vector<Finding> findings;
  for (Finding& f : FindStructuredData(text_)) {
    if (!flagged_spans.Overlaps(f.begin, f.end)) findings.push_back(std::move(f));
  }
  for (Finding& f : flagged) findings.push_back(std::move(f));
  // Merging the two lists breaks position order, so the result is sorted again.
  SortByPosition(findings);
  rules_.Dismiss(findings);
  return Convert(findings);
}

std::vector<Detection> DetectionRun::NameStage() {
  // taken_ holds every finding converted so far, whatever its status.
  std::vector<Finding> names = FindPersonNames(text_, taken_);
  rules_.Dismiss(names);
  return Convert(names);
}

std::vector<Detection> DetectionRun::Convert(std::vector<Finding>& findings) {
  std::vector<Detection> out;
  out.reserve(findings.size());
  for (const Finding& f : findings) {
    // Spans are added before anything else, so even a finding whose status is not pending blocks
    // later stages.
    taken_.Add(f.begin, f.end);
    Detection d;
    d.id = NewUuid();
    d.start = static_cast<int64_t>(index_.ToUtf16(f.begin));
    d.end = static_cast<int64_t>(index_.ToUtf16(f.end));
    d.text = std::string(text_.substr(f.begin, f.end - f.begin));
    d.pii_type = f.pii_type;
    d.confidence = f.confidence;
    d.source = f.source;
    d.status = f.status;
    d.rule_id = f.rule_id;
    if (f.custom_label) d.metadata_json = DumpJson(Json{{"custom_label", *f.custom_label}});
    // The key joins type, label and normalized text, so "Anna  Schmidt" and "anna schmidt" found
    // as PERSON without a label both give "PERSON||anna schmidt".
    const std::string key = f.pii_type + "|" + f.custom_label.value_or("") + "|" +
                            NormalizeSurface(d.text);
    // try_emplace keeps an existing id, and only a new key draws a fresh UUID.
    auto [it, inserted] = clusters_.try_emplace(key);
    if (inserted) it->second = NewUuid();
    d.cluster_id = it->second;
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace devbackend

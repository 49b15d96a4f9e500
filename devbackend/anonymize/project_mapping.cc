/*
 * Hands out per-project placeholders, turns an anonymization into its stored record and wire form,
 * and builds the restore table. ProjectMapping::PlaceholderFor reads a value's mapping entries,
 * reuses the one with the wanted prefix or inserts a numbered one, and points every other entry of
 * that value at it through superseded_by. Each instance caches its decisions in decided_, so one
 * instance serves one pass. SaveAnonymization counts placeholder uses into result JSON.
 * AnonymizationResultJson later reads those uses back and joins them with the current mapping
 * entries.
 */
#include "anonymize/project_mapping.h"

#include <algorithm>
#include <set>

#include "core/pii_types.h"
#include "core/text.h"
#include "storage/entity_labels.h"

namespace devbackend {

ProjectMapping::ProjectMapping(Connection& c, std::string project_id)
    : c_(c), project_id_(std::move(project_id)) {}

std::string ProjectMapping::PlaceholderFor(const std::string& pii_type, const std::string& value,
                                           const std::string& prefix,
                                           const std::optional<std::string>& label) {
  const auto key = std::make_tuple(pii_type, value, prefix);
  // A cached triple returns at once: the database is read, and superseded marks are rewritten, at
  // most once per triple for each instance.
  if (auto it = decided_.find(key); it != decided_.end()) return it->second;

  const auto entries = MappingEntriesForValue(c_, project_id_, pii_type, value);
  std::optional<std::string> chosen;
  for (const MappingEntry& e : entries) {
    // Only an entry of exactly this prefix is reused; entries of the same value under another
    // prefix are kept but superseded below.
    if (e.prefix == prefix) {
      chosen = e.placeholder;
      break;
    }
  }
  if (!chosen) {
    MappingEntry e;
    e.prefix = prefix;
    // The number comes from the prefix's own counter in the project, and MakePlaceholder builds
    // the placeholder text from prefix and number.
    e.number = NextPlaceholderNumber(c_, project_id_, prefix);
    e.placeholder = MakePlaceholder(prefix, e.number);
    e.original_text = value;
    e.pii_type = pii_type;
    e.label = label;
    InsertMappingEntry(c_, project_id_, e);
    chosen = e.placeholder;
  }
  // `entries` was read before any insert, so a new entry is not visited and keeps no superseded
  // mark. Example: entries A (prefix X) and B (prefix Y) with prefix Y give B no mark and A marked
  // superseded by B; writes happen only where the stored mark differs.
  for (const MappingEntry& e : entries) {
    const std::optional<std::string> want =
        e.placeholder == *chosen ? std::nullopt : std::optional<std::string>(*chosen);
    if (e.superseded_by != want) SetSupersededBy(c_, project_id_, e.placeholder, want);
  }
  decided_.emplace(key, *chosen);
  return *chosen;
}

LabelLookup ProjectLabels(Connection& c, const std::string& project_id) {
  std::map<std::pair<std::string, std::string>, std::string> labels;
  for (const EntityLabel& l : ListEntityLabels(c, project_id)) {
    // A later label for the same type and surface key overwrites an earlier one.
    labels[{l.pii_type, l.surface_key}] = l.label;
  }
  return [labels = std::move(labels)](const std::string& pii_type,
                                      const std::string& value) -> std::optional<std::string> {
    // Skips normalizing the value when the project has no labels at all.
    if (labels.empty()) return std::nullopt;
    // Keys are matched after NormalizeSurface, so a stored surface_key only matches if it is
    // already in normalized form.
    auto it = labels.find({pii_type, NormalizeSurface(value)});
    if (it == labels.end()) return std::nullopt;
    return it->second;
  };
}

StoredAnonymization SaveAnonymization(Connection& c, const Document& doc,
                                      const AnonymizedText& result) {
  std::map<std::string, int64_t> occurrences;
  std::vector<std::string> order;
  std::set<std::string> types;
  for (const Replacement& r : result.replacements) {
    // Example: replacements P1, P2, P1 give order [P1, P2] and occurrences P1=2, P2=1; the stats
    // then read total_replacements 3 and unique_entities 2.
    if (occurrences[r.placeholder]++ == 0) order.push_back(r.placeholder);
    types.insert(r.pii_type);
  }
  Json uses = Json::array();
  for (const auto& p : order) uses.push_back(Json{{"placeholder", p}, {"occurrences", occurrences[p]}});
  std::vector<std::string> found(types.begin(), types.end());
  // Types arrive alphabetical from the set and are then ordered by PiiTypeRank.
  std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
    return PiiTypeRank(a) < PiiTypeRank(b);
  });
  StoredAnonymization a;
  a.document_id = doc.id;
  a.anonymized_text = result.text;
  a.revision = doc.revision;
  a.result = Json{{"uses", uses},
                  {"stats",
                   {{"total_replacements", result.replacements.size()},
                    {"unique_entities", order.size()},
                    {"pii_types_found", found}}}};
  StoreAnonymization(c, a);
  SetDocumentStatus(c, doc.id, "anonymized");
  return a;
}

Json AnonymizationResultJson(Connection& c, const std::string& project_id,
                             const StoredAnonymization& a) {
  std::map<std::string, MappingEntry> by_placeholder;
  for (MappingEntry& e : ListMapping(c, project_id)) by_placeholder[e.placeholder] = std::move(e);

  Json mapping = Json::array();
  Json clusters = Json::array();
  std::set<std::string> listed;
  const auto list = [&](const MappingEntry& e, int64_t occurrences) {
    // The first listing of a placeholder sticks, so each entry appears in `mapping` once, with the
    // occurrences it was first listed with.
    if (listed.insert(e.placeholder).second) mapping.push_back(MappingEntryJson(e, occurrences));
  };
  for (const Json& use : a.result.at("uses")) {
    const std::string placeholder = use.at("placeholder");
    const int64_t occurrences = use.at("occurrences");
    auto it = by_placeholder.find(placeholder);
    if (it == by_placeholder.end()) continue;  // removed with a purged document's mapping
    const MappingEntry& e = it->second;
    list(e, occurrences);
    // Adds every entry of the same value and type, including superseded and superseding ones, with
    // 0 occurrences unless already listed.
    for (const MappingEntry& other :
         MappingEntriesForValue(c, project_id, e.pii_type, e.original_text)) {
      list(other, 0);
    }
    clusters.push_back(Json{{"id", placeholder},
                            {"canonical_text", e.original_text},
                            {"pii_type", e.pii_type},
                            {"placeholder", placeholder},
                            {"member_texts", Json::array({e.original_text})},
                            {"detection_count", occurrences}});
  }
  return Json{{"anonymized_text", OrNull(a.anonymized_text)},
              {"mapping", mapping},
              {"clusters", clusters},
              {"stats", a.result.at("stats")},
              {"project_id", project_id}};
}

std::map<std::string, std::string> RestoreTable(Connection& c, const std::string& project_id) {
  std::map<std::string, std::string> table;
  // Superseded entries are included, so text carrying an older placeholder still restores.
  for (const MappingEntry& e : ListMapping(c, project_id)) table[e.placeholder] = e.original_text;
  return table;
}

}  // namespace devbackend

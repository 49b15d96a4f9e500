// The placeholder mapping of a project and the stored anonymization of each
// document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "storage/database.h"

namespace devbackend {

struct MappingEntry {
  std::string placeholder;  // "[PERSON_1]"
  std::string prefix;       // "PERSON"
  int64_t number = 0;       // 1
  std::string original_text;
  std::string pii_type;
  std::optional<std::string> label;          // custom or entity label behind the prefix
  std::optional<std::string> superseded_by;  // placeholder that now stands for the value
};

// In the order the entries were made.
std::vector<MappingEntry> ListMapping(Connection& c, const std::string& project_id);
// Entries (current and superseded) for one value of one type.
std::vector<MappingEntry> MappingEntriesForValue(Connection& c, const std::string& project_id,
                                                 const std::string& pii_type,
                                                 const std::string& original_text);
// The next free running number of a prefix in a project; above every number
// of a destroyed mapping, so text anonymized with that mapping never
// restores to the values of a later one.
int64_t NextPlaceholderNumber(Connection& c, const std::string& project_id,
                              const std::string& prefix);
void InsertMappingEntry(Connection& c, const std::string& project_id, const MappingEntry& e);
void SetSupersededBy(Connection& c, const std::string& project_id, const std::string& placeholder,
                     const std::optional<std::string>& superseded_by);
void DeleteMappingEntry(Connection& c, const std::string& project_id,
                        const std::string& placeholder);
// Deletes every entry of the project's mapping, marks the anonymizations
// made with it as no longer restorable and keeps its numbers from coming back.
void DeleteProjectMapping(Connection& c, const std::string& project_id);

// The last anonymization of a document.
struct StoredAnonymization {
  std::string document_id;
  std::optional<std::string> anonymized_text;  // absent once the document was purged
  int64_t revision = 0;                        // document revision it was made from
  Json result;  // {"uses": [{"placeholder", "occurrences"}], "clusters", "stats", "project_id"}
  std::string created_at;
  // Made with a mapping the user has since destroyed: it restores no more.
  bool mapping_destroyed = false;
};

std::optional<StoredAnonymization> FindAnonymization(Connection& c, const std::string& document_id);
void StoreAnonymization(Connection& c, const StoredAnonymization& a);
// Anonymizations of a project's documents (for exact restores and for the
// placeholders still in use).
std::vector<StoredAnonymization> ProjectAnonymizations(Connection& c,
                                                       const std::string& project_id);
void ForgetAnonymizedText(Connection& c, const std::string& document_id);
void DeleteAnonymization(Connection& c, const std::string& document_id);

Json MappingEntryJson(const MappingEntry& e, int64_t occurrences);

}  // namespace devbackend

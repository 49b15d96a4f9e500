// A project's placeholder mapping as the anonymizer draws on it, and the
// anonymization records built from it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "anonymize/anonymizer.h"
#include "core/json.h"
#include "storage/database.h"
#include "storage/documents.h"
#include "storage/mapping.h"

namespace devbackend {

// Keeps one current placeholder per value and type in the project. When the
// prefix a value should get changes (an entity label set or removed), the
// value gets the placeholder of the new prefix (an earlier one is reused) and
// its other placeholders are marked superseded by it; they stay in the
// mapping, so text that still carries them restores.
class ProjectMapping : public PlaceholderSource {
 public:
  ProjectMapping(Connection& c, std::string project_id);
  std::string PlaceholderFor(const std::string& pii_type, const std::string& value,
                             const std::string& prefix,
                             const std::optional<std::string>& label) override;

 private:
  Connection& c_;
  std::string project_id_;
  std::map<std::tuple<std::string, std::string, std::string>, std::string> decided_;
};

// The entity label a project's overrides give a value.
LabelLookup ProjectLabels(Connection& c, const std::string& project_id);

// Stores the result of anonymizing `doc` and marks it "anonymized".
StoredAnonymization SaveAnonymization(Connection& c, const Document& doc,
                                      const AnonymizedText& result);

// The wire record AnonymizationResult of a stored anonymization: the text,
// the mapping entries it used (with the entries they superseded or that
// supersede them), one cluster per placeholder, the statistics and the
// project.
Json AnonymizationResultJson(Connection& c, const std::string& project_id,
                             const StoredAnonymization& a);

// Every placeholder of a project with the value it stands for, superseded
// ones included.
std::map<std::string, std::string> RestoreTable(Connection& c, const std::string& project_id);

}  // namespace devbackend

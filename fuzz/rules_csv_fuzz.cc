// The stand-in's rule import: every rule a file brings in, exported (in the
// English or the German layout, by the first input byte) and imported into an
// empty rule list again, comes back the same, with no row refused or skipped.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <vector>

#include "property_check.h"
#include "rules/rules_csv.h"
#include "security/data_key.h"
#include "storage/database.h"
#include "storage/rules.h"

namespace {

using devbackend::Connection;
using devbackend::Rule;

// The database's folder, removed when the fuzzer ends (after the database,
// which is made after it and so closed before it).
struct ScratchFolder {
  std::filesystem::path path;
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrin-rules-csv-fuzz-XXXXXX").string();
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
    path = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

devbackend::Database& database() {
  static ScratchFolder folder;
  static std::shared_ptr<devbackend::Database> db = [] {
    auto opened = devbackend::Database::Open(folder.path / "fuzz.sqlite3", devbackend::DataKey::Generate());
    FUZZ_CHECK(opened.ok());
    return opened.value();
  }();
  return *db;
}

auto fields(const Rule& r) {
  return std::tie(r.term, r.kind, r.pii_type, r.label, r.rule_type, r.case_sensitive, r.whole_word, r.enabled);
}

// Empties the rule list, imports `csv` and answers the result and the list.
std::pair<devbackend::RuleImportResult, std::vector<Rule>> import_alone(std::string_view csv) {
  return database().Transaction([&](Connection& c) {
    for (const Rule& rule : devbackend::ListRules(c)) devbackend::DeleteRule(c, rule.id);
    auto result = devbackend::ImportRulesCsv(c, csv);
    return std::make_pair(std::move(result), devbackend::ListRules(c));
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > devbackend::kRuleImportMaxBytes) return 0;
  const bool german = data[0] % 2 == 1;
  const std::string_view csv(reinterpret_cast<const char*>(data + 1), size - 1);

  auto [first, imported] = import_alone(csv);
  FUZZ_CHECK(first.imported == static_cast<int64_t>(imported.size()));
  if (imported.empty()) return 0;

  auto [second, again] = import_alone(devbackend::RulesCsv(imported, german));
  FUZZ_CHECK(second.errors.empty() && second.skipped == 0);
  FUZZ_CHECK(again.size() == imported.size());
  for (size_t i = 0; i < imported.size(); ++i) FUZZ_CHECK(fields(again[i]) == fields(imported[i]));
  return 0;
}

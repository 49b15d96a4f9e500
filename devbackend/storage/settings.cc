/*
 * Keeps a settings table that maps each key to JSON text and lays it over built-in defaults.
 * LoadSettings starts from Defaults and overwrites only keys the defaults already contain with the
 * parsed stored values. It then adds four computed read-only members: RAM in GiB rounded to one
 * decimal, a profile derived from that figure, and two false flags. ChangeSettings runs every
 * member through Validate before it writes anything, so one bad member stores nothing;
 * StoreSetting writes one member with no check. StoredThreshold reads the threshold back through
 * LoadSettings and turns an unreadable value into a 500 error.
 */
#include "storage/settings.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <set>

#include "core/pii_types.h"
#include "core/threshold.h"

namespace devbackend {
namespace {

// Builds the record in its wire encoding: flags and the threshold are text, not bool or number,
// and the type list holds every entry of kPiiTypes in their order.
Json Defaults() {
  Json all_types = Json::array();
  for (auto t : kPiiTypes) all_types.push_back(std::string(t));
  return Json{{"ui_language", "en"},
              {"detection_language", "both"},
              {"default_threshold", "0.5"},
              {"default_pii_types", all_types},
              {"compute_profile_override", ""},
              {"onboarding_completed", "false"},
              {"onboarding_tour_version", ""},
              {"key_backup_done", "false"},
              {"detection_depth", "thorough"},
              {"crash_reporting_enabled", "false"},
              {"crash_hint_shown", "false"}};
}

// Reads MemTotal in KiB and converts it to GiB rounded to one decimal, e.g. 16303196 KiB gives
// 15.548, times 10 plus 0.5 is 155.98, truncated to 155, so 15.5. A missing file or key leaves kib
// at 0, which yields 0.0.
double SystemRamGb() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  long long kib = 0;
  while (meminfo >> key) {
    if (key == "MemTotal:") {
      // The number follows the key token; the loop stops here, so the unit after it is never read.
      meminfo >> kib;
      break;
    }
  }
  return static_cast<double>(static_cast<long long>(kib / 1024.0 / 1024.0 * 10 + 0.5)) / 10;
}

std::string ProfileForRam(double gb) {
  if (gb < 8) return "light";
  if (gb < 16) return "standard";
  if (gb < 32) return "performance";
  return "ultra";
}

// Only strings can match, so a JSON true is refused where the text "true" is expected.
bool OneOf(const Json& v, std::initializer_list<const char*> allowed) {
  if (!v.is_string()) return false;
  const auto s = v.get<std::string>();
  for (const char* a : allowed) {
    if (s == a) return true;
  }
  return false;
}

// Checks one member; returns the value to store or a problem.
ErrorOr<Json> Validate(const std::string& key, const Json& v) {
  // Prefixes the key so the caller's error names the member that failed.
  const auto bad = [&](const std::string& what) -> ApiError {
    return Invalid("setting " + key + ": " + what);
  };
  if (key == "ui_language") {
    if (!OneOf(v, {"en", "de"})) return bad("expected \"en\" or \"de\"");
  } else if (key == "detection_language") {
    if (!OneOf(v, {"de", "en", "both"})) return bad("expected \"de\", \"en\" or \"both\"");
  } else if (key == "detection_depth") {
    if (!OneOf(v, {"thorough", "fast"})) return bad("expected \"thorough\" or \"fast\"");
  } else if (key == "compute_profile_override") {
    if (!OneOf(v, {"", "light", "standard", "performance", "ultra"})) {
      return bad("expected \"\", \"light\", \"standard\", \"performance\" or \"ultra\"");
    }
  } else if (key == "onboarding_completed" || key == "key_backup_done" ||
             key == "crash_reporting_enabled" || key == "crash_hint_shown") {
    if (!OneOf(v, {"true", "false"})) return bad("expected \"true\" or \"false\"");
  } else if (key == "onboarding_tour_version") {
    // The limit counts bytes of the string, not characters.
    if (!v.is_string() || v.get<std::string>().size() > 32) return bad("expected a short text");
  } else if (key == "default_threshold") {
    const auto t = ParseThreshold(v);
    if (!t) return bad("expected a number from 0 to 1");
    // A string is kept exactly as sent; a number is turned into its shortest decimal text (0.75
    // becomes "0.75"), so either branch stores text.
    return Json(v.is_string() ? v.get<std::string>() : FormatThreshold(*t));
  } else if (key == "default_pii_types") {
    // An empty array passes, because the loop below has nothing to reject.
    if (!v.is_array()) return bad("expected a list of PII types");
    std::set<std::string> seen;
    for (const auto& t : v) {
      if (!t.is_string() || !IsPiiType(t.get<std::string>())) return bad("unknown PII type");
      // set::insert reports false in .second when the type was already seen.
      if (!seen.insert(t.get<std::string>()).second) return bad("a type is listed twice");
    }
  } else if (key == "system_ram_gb" || key == "detected_profile" || key == "gpu_available" ||
             key == "crash_reporting_available") {
    // These members are computed on every LoadSettings call, so writing them is refused.
    return bad("read-only");
  } else {
    return bad("unknown setting");
  }
  // Accepted non-threshold members are stored unchanged.
  return v;
}

}  // namespace

std::string FormatThreshold(double value) {
  char buf[32];
  // Without a precision argument, to_chars writes the shortest text that reads back as the same
  // double; 1.0 gives "1".
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  return std::string(buf, ptr);
}

Json LoadSettings(Connection& c) {
  Json record = Defaults();
  // Rows whose key is not a default member are skipped, so a stored row can never replace the
  // computed read-only members.
  c.Query("SELECT key, value FROM settings", {}, [&](const Row& r) {
    const std::string key = r.text(0);
    if (record.contains(key)) record[key] = Json::parse(r.text(1));
  });
  // Computed fresh on each load and never written to the table.
  const double ram = SystemRamGb();
  record["system_ram_gb"] = ram;
  record["detected_profile"] = ProfileForRam(ram);
  record["gpu_available"] = false;
  record["crash_reporting_available"] = false;
  return record;
}

ErrorOr<double> StoredThreshold(Connection& c) {
  // at() cannot miss, because Defaults always contains default_threshold; a stored value such as
  // "NaN", "" or null fails ParseThreshold and falls through to the error.
  if (auto threshold = ParseThreshold(LoadSettings(c).at("default_threshold"))) return *threshold;
  return ApiError{500, "STORED_THRESHOLD_INVALID",
                  "The stored default confidence threshold cannot be read. Set it again in the "
                  "detection settings."};
}

Status ChangeSettings(Connection& c, const Json& changes) {
  // An empty object is refused, so a change always names at least one member.
  if (!changes.is_object() || changes.empty()) {
    return Invalid("expected an object with the settings to change");
  }
  std::vector<std::pair<std::string, Json>> checked;
  for (const auto& [key, value] : changes.items()) {
    // TRY returns the first validation error before any value is stored, which is what makes the
    // change all-or-nothing.
    checked.emplace_back(key, TRY(Validate(key, value)));
  }
  // Stores the validated forms, so a numeric threshold lands as its text.
  for (const auto& [key, value] : checked) StoreSetting(c, key, value);
  return Ok();
}

void StoreSetting(Connection& c, const std::string& key, const Json& value) {
  // The value is written as JSON text, which LoadSettings parses back.
  c.Execute("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)", {key, DumpJson(value)});
}

}  // namespace devbackend

// The settings record the frontend reads and writes one key at a time.
//
// Flags travel as the texts "true" and "false", the threshold as decimal
// text, the default types as an array; system_ram_gb, detected_profile,
// gpu_available and crash_reporting_available are the backend's own and
// cannot be written.
#pragma once

#include <string>

#include "core/error_or.h"
#include "core/json.h"
#include "storage/database.h"

namespace devbackend {

// The whole record: stored values over the defaults, plus the read-only
// members.
Json LoadSettings(Connection& c);

// The default confidence threshold; an error when the stored value is not a
// threshold, so that no request goes on with one the user never chose.
ErrorOr<double> StoredThreshold(Connection& c);

// Validates every member of `changes` and stores them all, or none (422 with
// the first problem).
Status ChangeSettings(Connection& c, const Json& changes);

// Stores one member without validation, for values the backend made itself.
void StoreSetting(Connection& c, const std::string& key, const Json& value);

// A threshold as the settings text: the shortest decimal that reads back as
// the same number ("0.5", "0.75").
std::string FormatThreshold(double value);

}  // namespace devbackend

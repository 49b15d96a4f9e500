// While the held key does not open the stored data, the routes that read or
// write that data answer 423 KEY_RECOVERY_REQUIRED: nothing fails half-way,
// and nothing new is sealed under a key that does not fit the rest. While no
// key is held because the credential store has not given it (still asked,
// locked, out of reach), they answer 503 CREDENTIAL_STORE_UNAVAILABLE
// instead, and each such request tries the store again (app/key_loader.h).
// The ways out (key restore, deletion of all data) and the routes without
// sealed data (settings, rules, profiles, the processing log, models, crash
// reports) stay open; what they record in the processing log needs the key
// all the same (storage/processing_log.h).
#pragma once

#include <optional>
#include <string>

#include "app/services.h"
#include "core/error_or.h"
#include "core/json.h"
#include "storage/database.h"

namespace devbackend {

// The refusal for a request to `path`, when the path reaches the stored data
// and the held key does not open it.
std::optional<ApiError> RefuseWhileLocked(Services& s, const std::string& path);

// Nothing when the held key opens the data; the refusal otherwise.
Status RequireOpenData(Connection& c);

// The wire record SecurityStatus: has_key, key_recovery_needed, and
// credential_store_unavailable (no key is held because the credential store
// has not given it); and key_backup_needed, only while `key_not_in_place`:
// the key in use is not in the entry (its move into place failed and is
// tried again, or it is kept staged beside the entry's key), so a key
// backup is what keeps it safe meanwhile.
Json SecurityStatusJson(Connection& c, bool key_not_in_place);

}  // namespace devbackend

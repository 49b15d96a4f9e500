// While the held key does not open the stored data, the routes that read or
// write that data answer 423 KEY_RECOVERY_REQUIRED: nothing fails half-way,
// and nothing new is sealed under a key that does not fit the rest. While no
// key is held because the credential store does not answer, they answer 503
// CREDENTIAL_STORE_UNAVAILABLE instead, and each such request tries the
// store again. The ways out (key restore, deletion of all data) and the
// routes without sealed data (settings, rules, profiles, the processing log,
// models, crash reports) stay open.
#pragma once

#include <optional>
#include <string>

#include "app/services.h"
#include "core/error_or.h"
#include "core/json.h"
#include "storage/database.h"

namespace devbackend {

ApiError KeyRecoveryRequired();

// The refusal for a request to `path`, when the path reaches the stored data
// and the held key does not open it.
std::optional<ApiError> RefuseWhileLocked(Services& s, const std::string& path);

// Nothing when the held key opens the data; the refusal otherwise.
Status RequireOpenData(const Services& s, Connection& c);

// While no key is held because the credential store did not answer: tries
// the store again (outside the database lock) and holds the key it gives.
void RetryUnreachableKey(Services& s);

// Takes `key` as the key of the data: held by the connection, and values of
// earlier versions sealed afresh under it when it opens them. Call inside a
// transaction.
void HoldKey(Connection& c, DataKey key);

// The wire record SecurityStatus: has_key, key_recovery_needed, and
// credential_store_unavailable (no key is held because the credential store
// does not answer).
Json SecurityStatusJson(const Services& s, Connection& c);

}  // namespace devbackend

// The processing log across a change of the database key. The log is
// chained under the held key, so a new key needs a new chain: the deletion
// of all data starts a new log under its new key, and a key restore carries
// the log over to the restored key when the log is this data directory's own
// (or a store moved here). Either way the proof retires the chain keys left
// behind, so a copy of the store from before the change, whose log is
// chained under one of them, never verifies again, not even once its key is
// restored as the recovery banner asks.
//
// Both run inside the key change's transaction and stage the new proof
// before its commit (storage/log_proof.h); the caller stages the key the
// same way.
#pragma once

#include <optional>
#include <string_view>

#include "core/error_or.h"
#include "core/json.h"
#include "security/data_key.h"
#include "storage/database.h"
#include "storage/processing_log.h"

namespace devbackend {

// Records `operation` as the first entry of a new, empty log under the held
// key, which the caller has just put in place of `previous`. 503
// CREDENTIAL_STORE_UNAVAILABLE when the store does not take the new proof.
ErrorOr<LogEntry> StartLogUnderNewKey(Connection& c, const std::optional<DataKey>& previous,
                                      std::string_view operation, Json details);

// Re-chains the log under `restored`, the key a restore is about to hold,
// when that key may take it over: the log fits the proof in force (or the
// one a key change was committing), or no proof speaks for it and it holds,
// or it is chained under `restored` while the proof speaks for another log
// of this directory that `restored` never chained (a store moved here over
// one used here before). Any other log is left as it is and reads as
// tampered. 503 CREDENTIAL_STORE_UNAVAILABLE when the store does not
// answer or take the new proof.
Status CarryLogOver(Connection& c, const DataKey& restored);

}  // namespace devbackend

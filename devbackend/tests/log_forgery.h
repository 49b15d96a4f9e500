// What someone who edits the database file can compute for the processing
// log without the key: the chain of the earlier version, SHA-256 over the
// previous value and the entry, which anyone can recompute. Kept here as that
// version wrote it, for tests of forged and earlier logs.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "security/data_key.h"
#include "storage/database.h"

namespace devbackend::testing {

// Gives every entry the unkeyed chain's values; answers the newest seq and
// value.
std::pair<int64_t, std::string> RechainWithoutKey(Connection& c);

// The earlier version's signature of its head row: the one thing of that
// version that took the key.
std::string LegacyHeadSignature(const DataKey& key, int64_t seq, const std::string& value);

}  // namespace devbackend::testing

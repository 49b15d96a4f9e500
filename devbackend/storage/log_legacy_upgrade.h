// Logs of earlier versions: entries chained with plain SHA-256, which anyone
// can recompute, and a head row (newest seq and value) signed under the
// database key. Such a log is taken over once, and only while its signed
// head still holds under the key held and no proof exists yet: then nobody
// has rewritten it since it was last signed, and it is re-chained under the
// chain key. Otherwise its head row fits nothing and the log reads as
// tampered, as a head row put into a log of this version does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "security/data_key.h"
#include "storage/database.h"
#include "storage/log_chain.h"

namespace devbackend {

struct LegacyHead {
  int64_t seq = 0;
  std::string entry_hash;
  std::optional<std::string> key_check;
  std::optional<std::string> signature;
};

// The head row, when there is one.
std::optional<LegacyHead> ReadLegacyHead(Connection& c);
void DropLegacyHead(Connection& c);

// Whether `rows` form an intact chain of the earlier kind.
bool LegacyChainHolds(const std::vector<LogRow>& rows);
// Whether that chain ends at `head` and `head` is signed under `key`.
bool LegacyLogHolds(const std::vector<LogRow>& rows, const LegacyHead& head, const DataKey& key);

}  // namespace devbackend

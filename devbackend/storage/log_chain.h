// The processing log's chain as stored: each entry carries its chain value,
// a MAC under the log's chain key over the previous entry's value and the
// entry itself. Without the key nobody can give an altered, inserted or
// reordered entry a value that fits, nor extend the chain.
//
// An entry written while the log failed its check is stored without values
// and never chained in: only someone who held the key and found the log
// intact can vouch for an entry, and a row without values never verifies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "security/data_key.h"
#include "storage/database.h"
#include "storage/processing_log.h"

namespace devbackend {

// One stored entry with what its values cover and link.
struct LogRow {
  LogEntry entry;            // entry.entry_hash: its chain value as stored
  std::string details_text;  // the details as stored, which the value covers
  std::string prev_hash;     // the previous entry's value as stored
  bool keyless() const { return entry.entry_hash.empty(); }
};

// The columns ReadLogRow reads, in its order.
extern const char* const kLogColumns;
LogRow ReadLogRow(const Row& r);
// The stored entries with seq >= `from_seq`, oldest first.
std::vector<LogRow> ReadLogRows(Connection& c, int64_t from_seq = 0);

// The value before the first entry.
const std::string& GenesisValue();

// The chain key of the log kept under `key`: derived from it, so a store
// moved to another machine verifies wherever its key is restored.
std::string LogChainKey(const DataKey& key);

// What a chain value covers: `prev` and every stored field of `row`.
std::string ChainMessage(std::string_view prev, const LogRow& row);
// The chain value of `row` after `prev`.
std::string ChainValue(std::string_view chain_key, std::string_view prev, const LogRow& row);

// The rows walked under one chain key.
struct ChainWalk {
  // Every row's chain value computed from its content (not from the stored
  // values), so it also tells what a row's value should be after a break.
  std::vector<std::string> values;
  // The first row whose stored values do not fit: altered, moved, removed
  // before it, stored without values, or chained under another key.
  std::optional<int64_t> broken_at;
};
ChainWalk WalkChain(const std::vector<LogRow>& rows, std::string_view chain_key);

// The newest entry, and what a new entry and its proof carry on.
struct LogHead {
  int64_t seq = 0;
  std::string value;
  std::string chain_key;
  std::vector<std::string> retired;  // as in LogProof
};

// Appends an entry after `head`, chained and proven once the write is
// committed; without a chain value when there is no head.
LogEntry AppendLogEntryAfter(Connection& c, const std::optional<LogHead>& head, std::string_view operation,
                             const LogSubject& subject, Json details);

// Stores `values` (from WalkChain) as the rows' chain values wherever they
// differ: re-chains the log under another key.
void StoreChainValues(Connection& c, const std::vector<LogRow>& rows,
                      const std::vector<std::string>& values);

}  // namespace devbackend

#include "storage/log_audit.h"

#include <vector>

#include "storage/key_check.h"
#include "storage/log_chain.h"
#include "storage/log_legacy_upgrade.h"
#include "storage/log_proof.h"

namespace devbackend {
namespace {

const ChainVerification kUnverifiable{"head_unverifiable", std::nullopt};
const ChainVerification kHeadMismatch{"head_mismatch", std::nullopt};

// The chain key a log is checked under, when the key opens the stored data.
std::optional<std::string> HeldChainKey(Connection& c) {
  const DataKey* key = c.key();
  if (!key || !KeyFitsData(c, *key)) return std::nullopt;
  return LogChainKey(*key);
}

// The row the proof names, by its position; nullopt when there is none.
std::optional<size_t> ProvenRow(const std::vector<LogRow>& rows, const LogProof& proof) {
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].entry.seq == proof.seq) return i;
  }
  return std::nullopt;
}

// Runs `write` so that its statements are kept all or none, inside a
// transaction or on their own.
template <typename F>
void AllOrNothing(Connection& c, F write) {
  c.Execute("SAVEPOINT settle_log");
  try {
    write();
  } catch (...) {
    c.Execute("ROLLBACK TO settle_log");
    c.Execute("RELEASE settle_log");
    throw;
  }
  c.Execute("RELEASE settle_log");
}

}  // namespace

LogAudit AuditLog(Connection& c) {
  const std::optional<std::string> chain_key = HeldChainKey(c);
  if (!chain_key) return {kUnverifiable, std::nullopt, false};
  auto read = ReadLogProof(c.secrets());
  const bool store_answers = read.ok();
  const std::optional<LogProof> proof = store_answers ? read.value() : std::nullopt;
  const std::vector<LogRow> rows = ReadLogRows(c);
  const std::optional<LegacyHead> legacy = ReadLegacyHead(c);

  // Whether a head row is an earlier version's depends on there being no
  // proof, which only the store can tell.
  if (legacy && !store_answers) return {kUnverifiable, std::nullopt, false};
  const bool take_over = legacy && !proof && LegacyLogHolds(rows, *legacy, *c.key());
  const ChainWalk held = WalkChain(rows, *chain_key);
  // The proof's chain key differs from the held key's after the key changed
  // under a log that was not re-chained yet.
  const bool other_proof_key =
      proof && proof->chain_key.size() == chain_key->size() && proof->chain_key != *chain_key;
  std::optional<ChainWalk> earlier;
  if (other_proof_key) earlier = WalkChain(rows, proof->chain_key);
  const bool chained_earlier = held.broken_at && earlier && !earlier->broken_at;

  if (held.broken_at && !take_over && !chained_earlier) {
    // An earlier version's chain that holds, under a head that does not.
    if (legacy && LegacyChainHolds(rows)) return {kHeadMismatch, std::nullopt, false};
    int64_t at = *held.broken_at;
    if (earlier && earlier->broken_at && *earlier->broken_at > at) at = *earlier->broken_at;
    return {{"broken", at}, std::nullopt, false};
  }
  if (legacy && !take_over) return {kHeadMismatch, std::nullopt, false};
  if (proof) {
    const ChainWalk* proof_walk = other_proof_key ? &*earlier : &held;
    const std::optional<size_t> proven =
        proof->chain_key.size() == chain_key->size() ? ProvenRow(rows, *proof) : std::nullopt;
    const bool fits = proven && proof_walk->values[*proven] == proof->digest;
    const bool from_before_key_change = other_proof_key && !chained_earlier && held.keyed > 0;
    if (!fits && !from_before_key_change) return {kHeadMismatch, std::nullopt, false};
    // The proven entries were all chained when proven; one without values
    // now had them taken away.
    for (size_t i = 0; fits && i <= *proven; ++i) {
      if (rows[i].keyless()) return {{"broken", rows[i].entry.seq}, std::nullopt, false};
    }
  }

  AllOrNothing(c, [&] {
    StoreChainValues(c, rows, held.values);
    if (take_over) DropLegacyHead(c);
  });
  LogHead head{0, GenesisValue(), *chain_key};
  if (!rows.empty()) head = {rows.back().entry.seq, held.values.back(), *chain_key};
  const bool behind =
      store_answers && !rows.empty() && proof != LogProof{head.seq, head.value, head.chain_key};
  return {store_answers ? ChainVerification{"ok", std::nullopt} : kUnverifiable, head, behind};
}

std::optional<LogHead> ProvenHead(Connection& c) {
  const std::optional<std::string> chain_key = HeldChainKey(c);
  if (!chain_key) return std::nullopt;
  auto read = ReadLogProof(c.secrets());
  if (!read.ok() || !read.value() || read.value()->chain_key != *chain_key) return std::nullopt;
  const LogProof& proof = *read.value();
  if (ReadLegacyHead(c)) return std::nullopt;
  const std::vector<LogRow> rows = ReadLogRows(c, proof.seq);
  if (rows.empty() || rows.front().entry.seq != proof.seq ||
      rows.front().entry.entry_hash != proof.digest) {
    return std::nullopt;
  }
  std::string prev = rows.front().prev_hash;
  for (const LogRow& row : rows) {
    if (row.keyless() || row.prev_hash != prev ||
        ChainValue(*chain_key, prev, row) != row.entry.entry_hash) {
      return std::nullopt;
    }
    prev = row.entry.entry_hash;
  }
  return LogHead{rows.back().entry.seq, prev, *chain_key};
}

}  // namespace devbackend

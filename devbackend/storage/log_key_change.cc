#include "storage/log_key_change.h"

#include <algorithm>
#include <vector>

#include "security/same_bytes.h"
#include "storage/log_audit.h"
#include "storage/log_chain.h"
#include "storage/log_legacy_upgrade.h"
#include "storage/log_proof.h"

namespace devbackend {
namespace {

// The chain keys `base` retired, with `leaving` added and `kept` (the key
// in use from now on) taken out; each key is marked once, however often it
// leaves (the key in force and the key held are mostly one).
std::vector<std::string> Retire(const std::optional<LogProof>& base, const std::vector<std::string>& leaving,
                                const std::string& kept) {
  LogProof retiring{0, {}, {}, base ? base->retired : std::vector<std::string>()};
  for (const std::string& chain_key : leaving) {
    if (SameBytes(chain_key, kept) || IsRetired(retiring, chain_key)) continue;
    retiring.retired.push_back(RetiredMark(chain_key));
  }
  const std::string kept_mark = RetiredMark(kept);
  std::erase_if(retiring.retired, [&](const std::string& mark) { return SameBytes(mark, kept_mark); });
  return retiring.retired;
}

bool Holds(const std::vector<LogRow>& rows, const std::string& chain_key) {
  return !WalkChain(rows, chain_key).broken_at;
}

// The proof that `rows` fit, the staged one first; nullopt when neither.
std::optional<LogProof> FittingProof(const std::vector<LogRow>& rows, const StoredLogProof& stored) {
  for (const std::optional<LogProof>& proof : {stored.staged, stored.current}) {
    if (proof && LogFitsProof(rows, *proof)) return proof;
  }
  return std::nullopt;
}

}  // namespace

ErrorOr<LogEntry> StartLogUnderNewKey(Connection& c, const std::optional<DataKey>& previous,
                                      std::string_view operation, Json details) {
  const std::optional<StoredLogProof> stored = TRY(ProofAsRead(c));
  const std::optional<LogProof> in_force = stored ? stored->current : std::nullopt;
  const std::string chain_key = LogChainKey(c.RequireKey());
  std::vector<std::string> leaving;
  if (in_force) leaving.push_back(in_force->chain_key);
  if (previous) leaving.push_back(LogChainKey(*previous));
  const LogHead genesis{0, GenesisValue(), chain_key, Retire(in_force, leaving, chain_key)};
  LogEntry first = AppendLogEntryAfter(c, genesis, operation, {}, std::move(details));
  TRY(c.log_proofs().Stage({first.seq, first.entry_hash, chain_key, genesis.retired}));
  return first;
}

Status CarryLogOver(Connection& c, const DataKey& restored) {
  const std::optional<StoredLogProof> stored = TRY(ProofAsRead(c));
  // An earlier version's log is taken over by the audit, under the key held.
  if (ReadLegacyHead(c)) return Ok();
  const std::vector<LogRow> rows = ReadLogRows(c);
  const std::string chain_key = LogChainKey(restored);
  const std::optional<LogProof> in_force = stored ? stored->current : std::nullopt;

  std::optional<LogProof> base;  // the proof whose retired keys carry on
  std::vector<std::string> leaving;
  if (std::optional<LogProof> fitting = stored ? FittingProof(rows, *stored) : std::nullopt) {
    base = fitting;
    leaving.push_back(fitting->chain_key);
  } else if (!in_force) {
    const DataKey* held = c.key();
    const bool holds = Holds(rows, chain_key) || (held && Holds(rows, LogChainKey(*held)));
    if (!holds) return Ok();
    if (held) leaving.push_back(LogChainKey(*held));
  } else if (Holds(rows, chain_key) && !SameBytes(in_force->chain_key, chain_key) && !IsRetired(*in_force, chain_key)) {
    base = in_force;
    leaving.push_back(in_force->chain_key);
  } else {
    return Ok();
  }
  if (rows.empty()) return Ok();

  const std::vector<std::string> values = WalkChain(rows, chain_key).values;
  StoreChainValues(c, rows, values);
  const LogProof next{rows.back().entry.seq, values.back(), chain_key, Retire(base, leaving, chain_key)};
  TRY(c.log_proofs().Stage(next));
  ProveAfterCommit(c, next);
  return Ok();
}

}  // namespace devbackend

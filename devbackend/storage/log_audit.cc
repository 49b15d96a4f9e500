#include "storage/log_audit.h"

#include <vector>

#include "security/same_bytes.h"
#include "storage/key_check.h"
#include "storage/log_chain.h"
#include "storage/log_legacy_upgrade.h"
#include "storage/log_proof.h"

namespace devbackend {
namespace {

const ChainVerification kHeadMismatch{"head_mismatch", std::nullopt, std::nullopt};

ChainVerification Broken(int64_t seq) { return {"broken", seq, std::nullopt}; }
ChainVerification Unverifiable(const char* reason) { return {"head_unverifiable", std::nullopt, reason}; }

// The chain key of the held key, when that key opens the stored data.
std::optional<std::string> HeldChainKey(Connection& c) {
  if (CheckKeyAccess(c) != KeyAccess::kOpen) return std::nullopt;
  return LogChainKey(*c.key());
}

// Whether the log, walked under the proof's chain key, holds and reaches the
// proven entry with the proven value.
bool Fits(const std::vector<LogRow>& rows, const ChainWalk& walk, const LogProof& proof) {
  if (walk.broken_at) return false;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].entry.seq == proof.seq) return SameBytes(walk.values[i], proof.digest);
  }
  return false;
}

// The previous version's log: it fits `proof` up to the first entry without
// a chain value, and no entry after that one has a value either.
bool IsPreviousVersionsTail(const std::vector<LogRow>& rows, const ChainWalk& walk, const LogProof& proof) {
  size_t first = 0;
  while (first < rows.size() && !rows[first].keyless()) ++first;
  if (first == rows.size() || !walk.broken_at || *walk.broken_at != rows[first].entry.seq) return false;
  for (size_t i = first; i < rows.size(); ++i) {
    if (!rows[i].keyless()) return false;
  }
  const std::vector<LogRow> proven(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(first));
  return Fits(proven, ChainWalk{walk.values, std::nullopt}, proof);
}

// Stores the chain values of `rows` (and drops an earlier version's head
// row), all or nothing, inside a transaction or on their own.
void Rechain(Connection& c, const std::vector<LogRow>& rows, const std::vector<std::string>& values) {
  c.Execute("SAVEPOINT settle_log");
  try {
    StoreChainValues(c, rows, values);
    DropLegacyHead(c);
  } catch (...) {
    c.Execute("ROLLBACK TO settle_log");
    c.Execute("RELEASE settle_log");
    throw;
  }
  c.Execute("RELEASE settle_log");
}

// A log found to hold, and whether its proof needs writing.
LogAudit Holds(const std::vector<LogRow>& rows, const std::vector<std::string>& values, const std::string& chain_key,
               std::vector<std::string> retired, const std::optional<StoredLogProof>& stored) {
  LogHead head{0, GenesisValue(), chain_key, std::move(retired)};
  if (!rows.empty()) {
    head.seq = rows.back().entry.seq;
    head.value = values.back();
  }
  const LogProof proof{head.seq, head.value, head.chain_key, head.retired};
  // The previous version's kind of proof is replaced even where it names the
  // newest entry: while it stays, that version's rule would stay too.
  const bool behind =
      !rows.empty() && (!stored || stored->staged || stored->previous_version || !stored->current ||
                       !SameProof(*stored->current, proof));
  return {{"ok", std::nullopt, std::nullopt}, std::move(head), behind};
}

LogAudit AuditUnder(Connection& c, const std::optional<StoredLogProof>& stored, const std::string& chain_key) {
  const std::vector<LogRow> rows = ReadLogRows(c);
  const ChainWalk walk = WalkChain(rows, chain_key);

  if (const std::optional<LegacyHead> legacy = ReadLegacyHead(c)) {
    // A log of the version before the previous one is taken over only while
    // nothing has been proven and its signed head holds under the held key;
    // otherwise the head row fits nothing, as one put into a current log.
    if (stored || !LegacyLogHolds(rows, *legacy, *c.key())) {
      return {walk.broken_at && !LegacyChainHolds(rows) ? Broken(*walk.broken_at) : kHeadMismatch};
    }
    Rechain(c, rows, walk.values);
    return Holds(rows, walk.values, chain_key, {}, stored);
  }

  if (stored) {
    // The proof a key change was committing fits when its commit went
    // through, the one in force when it did not.
    for (const std::optional<LogProof>& proof : {stored->staged, stored->current}) {
      if (proof && SameBytes(proof->chain_key, chain_key) && Fits(rows, walk, *proof)) {
        return Holds(rows, walk.values, chain_key, proof->retired, stored);
      }
    }
  }
  if ((!stored || !stored->current) && !walk.broken_at) return Holds(rows, walk.values, chain_key, {}, stored);
  if (stored && stored->previous_version && stored->current && SameBytes(stored->current->chain_key, chain_key) &&
      IsPreviousVersionsTail(rows, walk, *stored->current)) {
    Rechain(c, rows, walk.values);
    return Holds(rows, walk.values, chain_key, stored->current->retired, stored);
  }
  return {walk.broken_at ? Broken(*walk.broken_at) : kHeadMismatch};
}

// The head after the proven entry, checking only the entries from it on
// (what every append pays); nullopt where a whole audit must decide.
std::optional<LogHead> ProvenHead(Connection& c, const std::optional<StoredLogProof>& stored,
                                  const std::string& chain_key) {
  if (!stored || !stored->current || stored->staged || stored->previous_version) return std::nullopt;
  const LogProof& proof = *stored->current;
  if (!SameBytes(proof.chain_key, chain_key) || ReadLegacyHead(c)) return std::nullopt;
  const std::vector<LogRow> rows = ReadLogRows(c, proof.seq);
  if (rows.empty() || rows.front().entry.seq != proof.seq || !SameBytes(rows.front().entry.entry_hash, proof.digest)) {
    return std::nullopt;
  }
  std::string prev = rows.front().prev_hash;
  for (const LogRow& row : rows) {
    if (row.keyless() || !SameBytes(row.prev_hash, prev) ||
        !SameBytes(ChainValue(chain_key, prev, row), row.entry.entry_hash)) {
      return std::nullopt;
    }
    prev = row.entry.entry_hash;
  }
  return LogHead{rows.back().entry.seq, prev, chain_key, proof.retired};
}

}  // namespace

bool LogFitsProof(const std::vector<LogRow>& rows, const LogProof& proof) {
  return Fits(rows, WalkChain(rows, proof.chain_key), proof);
}

LogAudit AuditLog(Connection& c) {
  const std::optional<std::string> chain_key = HeldChainKey(c);
  if (!chain_key) return {Unverifiable("key_unavailable")};
  auto stored = ProofAsRead(c);
  if (!stored.ok()) return {Unverifiable("credential_store_unavailable")};
  return AuditUnder(c, stored.value(), *chain_key);
}

ErrorOr<std::optional<LogHead>> HeadForAppend(Connection& c) {
  if (c.key_unreachable()) return CredentialStoreUnavailable("the database key cannot be read");
  const std::optional<std::string> chain_key = HeldChainKey(c);
  if (!chain_key) return KeyRecoveryRequired();
  const std::optional<StoredLogProof> stored = TRY(ProofAsRead(c));
  if (std::optional<LogHead> head = ProvenHead(c, stored, *chain_key)) return head;
  return AuditUnder(c, stored, *chain_key).head;
}

}  // namespace devbackend

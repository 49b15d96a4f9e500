// Where the processing log stands, for someone who can edit every file of
// the data directory but not the credential store.
//
// The log is chained under the held key, and its newest entry is the one the
// proof names, or comes after it and fits under the key (what a crash between
// a commit and its proof leaves: only the key makes such entries). Verdicts:
// - "broken" at the first entry that does not fit the chain: altered,
//   inserted, reordered, removed before it, stored without a chain value,
//   chained under another key;
// - "head_mismatch" when the chain holds but is not the proven one: cut
//   back, emptied, an older copy, a head row put in;
// - "head_unverifiable" when the log cannot be checked, and why: no key
//   opens the stored data, or the credential store does not answer (a
//   locked keyring included);
// - "ok" otherwise.
// Besides a log that fits its proof, two are "ok", each for its reason:
// - A log that no proof speaks for and whose chain holds: nothing was
//   proven yet (a proof that could not be written), or a store moved here
//   from another machine. Whoever edits the files cannot remove a proof.
// - A log of the previous version whose entries after its proven one carry
//   no chain values: that version recorded operations so while no key was
//   held and chained them in later. Only that version wrote its kind of
//   proof, which nobody else can write, and the log is proven anew at once.
#pragma once

#include <optional>
#include <vector>

#include "core/error_or.h"
#include "storage/database.h"
#include "storage/log_chain.h"
#include "storage/log_proof.h"
#include "storage/processing_log.h"

namespace devbackend {

struct LogAudit {
  ChainVerification verdict;
  // What a new entry follows; only with the verdict "ok".
  std::optional<LogHead> head = std::nullopt;
  // The proof in force does not name `head` yet.
  bool proof_behind = false;
};

// Whether `rows`, walked under the proof's chain key, hold and reach the
// proven entry with the proven value.
bool LogFitsProof(const std::vector<LogRow>& rows, const LogProof& proof);

// Checks the whole log; a log of an earlier version that holds is taken over
// on the way (all or nothing). Call it under the database lock.
LogAudit AuditLog(Connection& c);

// The head a new entry follows, checked from the proven entry onwards where
// the proof allows, else by a whole audit. 423 KEY_RECOVERY_REQUIRED while
// no key opens the data and 503 CREDENTIAL_STORE_UNAVAILABLE while the
// key or the proof cannot be read: nobody then vouches for an entry, so none
// is written. Nullopt while the log fails its check: the entry is then
// recorded without a chain value, and the log stays as tampered as it is.
ErrorOr<std::optional<LogHead>> HeadForAppend(Connection& c);

}  // namespace devbackend

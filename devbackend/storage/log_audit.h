// Where the processing log stands: whether its chain holds under the held
// key and its newest entry is the one the credential store's proof names,
// and what a new entry may follow.
//
// Verdicts, for someone who can edit every file of the data directory but
// not the credential store:
// - "broken" at the first entry whose stored values do not fit (altered,
//   inserted, reordered, removed before it, values recomputed without the
//   key);
// - "head_mismatch" when the chain holds but is not the proven one: cut
//   back, emptied, an older copy, a head row put in;
// - "head_unverifiable" only for causes the viewer can tell apart: no key
//   opens the stored data (the security status asks for key recovery), or
//   the credential store does not answer;
// - "ok" otherwise. A log ahead of its proof is accepted when the entries
//   after the proven one fit under the key: only the key makes such
//   entries, and they are what a crash between a commit and its proof
//   leaves. A log without any proof (a store moved from another machine, a
//   proof that could never be written) is accepted when its chain holds:
//   the proof cannot be removed by whoever edits the files. A proof made
//   under another chain key than the held key's, where the log is chained
//   under the held key, belongs to a log from before a key change (a store
//   moved here and its key restored) and is replaced.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "storage/database.h"
#include "storage/processing_log.h"

namespace devbackend {

// The newest entry and the key a new entry is chained under.
struct LogHead {
  int64_t seq = 0;
  std::string value;
  std::string chain_key;
};

struct LogAudit {
  ChainVerification verdict;
  // What a new entry follows when it may be chained and proven; none while
  // the log fails its check or no key vouches for it.
  std::optional<LogHead> head;
  // The store answers and its proof does not name `head` yet.
  bool proof_behind = false;
};

// Checks the whole log. A log that holds is settled on the way, all or
// nothing: re-chained under the held key where it was chained under another,
// entries stored without values chained in, an earlier version's log taken
// over. Call it under the database lock.
LogAudit AuditLog(Connection& c);

// The head a new entry follows, checked only from the proven entry onwards
// (what an append pays every time); nullopt when that check does not hold,
// and the caller audits the whole log instead.
std::optional<LogHead> ProvenHead(Connection& c);

}  // namespace devbackend

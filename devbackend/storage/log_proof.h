// What proves the processing log's newest entry: its seq and its chain
// value, with the chain key they were made under, kept in the system
// credential store (the entry "processing-log-head") beside the database
// key. Whoever can edit every file of the data directory can cut the log
// back, empty it or put an older copy in place, and all of these keep a
// chain that holds; none of them fits this proof, which they cannot write.
//
// The proof also remembers the chain keys this data directory's log has
// left behind (a deletion of all data, a key restore): a copy of the store
// from before such a change holds a log chained under one of them, and a
// key restore must not adopt it.
//
// A change of the key rewrites the log and its proof in one database
// transaction, but the credential store is not part of that transaction.
// So the new proof is staged beside the one in force before the commit and
// put in its place after it: whatever the commit's fate, a crash leaves a
// log that fits one of the two.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_or.h"
#include "security/secret_store.h"
#include "storage/database.h"

namespace devbackend {

struct LogProof {
  int64_t seq = 0;
  std::string digest;                // the chain value of the entry `seq`
  std::string chain_key;             // what the value was made under
  std::vector<std::string> retired = {};  // RetiredMark of each chain key left behind
  bool operator==(const LogProof&) const = default;
};

// The credential store's entry.
struct StoredLogProof {
  std::optional<LogProof> current;  // the proof in force
  std::optional<LogProof> staged;   // the one a key change was committing
  // Written by the previous version, which stored entries made while no key
  // was held without chain values and chained them in later.
  bool previous_version = false;
};

// The stored proof; nullopt when there is none. An entry that does not read
// as a proof yields one that fits no log. 503 CREDENTIAL_STORE_UNAVAILABLE
// when the store does not answer (or `store` is null).
ErrorOr<std::optional<StoredLogProof>> ReadLogProof(SecretStore* store);
// Puts `proof` in force, dropping a staged one.
Status WriteLogProof(SecretStore* store, const LogProof& proof);
// Stages `next` beside the proof in force (`stored`, as read).
Status StageLogProof(SecretStore* store, const std::optional<StoredLogProof>& stored, const LogProof& next);

// Puts `proof` in force once what the connection wrote is committed, so the
// proof never speaks for entries that a rollback took back. A failure is
// reported on standard error; the log then stays ahead of its proof until a
// later write succeeds.
void ProveAfterCommit(Connection& c, LogProof proof);

// What the proof keeps of a chain key it has left behind.
std::string RetiredMark(std::string_view chain_key);
bool IsRetired(const LogProof& proof, std::string_view chain_key);

}  // namespace devbackend

// What proves the processing log's newest entry: its seq and its chain
// value, with the chain key they were made under, kept in the system
// credential store (the entry "processing-log-head") beside the database
// key. Whoever can edit every file of the data directory can cut the log
// back, empty it or put an older copy in place, and all of these keep a
// chain that holds; none of them fits this proof, which they cannot write.
//
// The chain key comes along because the database key may change under a
// log that is still chained under the previous one (a rotation, a key
// restored over a store without data): the proof still checks that log, and
// the next audit re-chains it under the key now held.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/error_or.h"
#include "security/secret_store.h"
#include "storage/database.h"

namespace devbackend {

struct LogProof {
  int64_t seq = 0;
  std::string digest;     // the chain value of the entry `seq`
  std::string chain_key;  // what the value was made under
  bool operator==(const LogProof&) const = default;
};

// The stored proof; nullopt when there is none. An entry that does not read
// as a proof yields one that fits no log. 503 CREDENTIAL_STORE_UNAVAILABLE
// when the store does not answer (or `store` is null).
ErrorOr<std::optional<LogProof>> ReadLogProof(SecretStore* store);
Status WriteLogProof(SecretStore* store, const LogProof& proof);
Status RemoveLogProof(SecretStore* store);

// Stores `proof` once what the connection wrote is committed, so the proof
// never speaks for entries that a rollback took back. A failure is reported
// on standard error; the log then stays ahead of its proof until a later
// write succeeds.
void ProveAfterCommit(Connection& c, LogProof proof);

}  // namespace devbackend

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

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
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
};

// Whether `a` and `b` prove the same entry under the same chain key with
// the same retired keys, compared in constant time.
bool SameProof(const LogProof& a, const LogProof& b);
inline bool operator==(const LogProof& a, const LogProof& b) { return SameProof(a, b); }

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

// What this process knows of the entry, so that no request waits on the
// credential store for what this process already knows. This process is
// the entry's only writer: once it has read the entry (at the start, or the
// first time a request needs it where the keyring did not answer then), it
// knows the entry as it changes it, and appends to the log from that
// knowledge alone. A key change, which asks the credential store anyway,
// reads it again. What a commit puts in force is written after the commit
// in the background, not by the request (kCallDeadline per write, tried
// again by later requests where it fails): meanwhile the log stays ahead of
// its proof, which the verification accepts for entries that fit under the
// key (storage/log_audit.h). A key change alone writes under the lock, to
// stage its next proof before its commit: reached only right after the
// store answered the change's own calls, and with kCallDeadline, so a store
// that stalls just then holds the lock no longer than that (Stage).
class LogProofKeeper : public std::enable_shared_from_this<LogProofKeeper> {
 public:
  explicit LogProofKeeper(std::shared_ptr<SecretStore> store) : store_(std::move(store)) {}

  // Outside the database lock: reads the entry where this process does not
  // know it yet; nothing where it does. 503 when the store does not answer,
  // which the transactions that follow then see.
  Status Know();
  // Outside the database lock: reads the entry again. Where the store does
  // not answer, what this process knew stays known. The store answers one
  // call at a time, so requests that each read on their own queue behind
  // each other: a call made with a deadline takes the answer of such a read
  // already under way instead. Calls made in the background neither wait
  // for one nor are waited for, as they have no deadline.
  Status Refresh();
  // Outside the database lock: writes what was put in force and is not yet
  // written, once a write under way (also one in the background) has
  // ended. A failure is reported on standard error and tried again by the
  // next Flush.
  void Flush();
  // Writes on a thread of its own, where something waits to be written and
  // no such thread runs yet.
  void FlushInBackground();
  // Whether something waits to be written.
  bool pending() const;

  // Under the lock: the entry as this process knows it; 503 when it was
  // never read, with the reason the last read gave.
  ErrorOr<std::optional<StoredLogProof>> View() const;
  // Under the lock, as a transaction commits: `proof` is in force and a
  // staged one dropped, for the next Flush to write.
  void PutInForce(LogProof proof);
  // Under the lock, before a key change commits: stages `next` beside the
  // proof in force, written at once. 503 when the store does not take it
  // within kCallDeadline (ShortDeadlineCalls), or a write still under way
  // does not end by then.
  Status Stage(const LogProof& next);

 private:
  const std::shared_ptr<SecretStore> store_;
  mutable std::mutex mu_;  // never held while the store is called
  bool known_ = false;     // whether `entry_` is what the store holds, or will once written
  std::optional<StoredLogProof> entry_;
  Status last_read_ = CredentialStoreUnavailable("it was not read yet");
  bool unwritten_ = false;
  // Counts the changes of `entry_` and the writes, so that a reading is
  // taken only where neither happened while it was made.
  uint64_t changes_ = 0;
  // Writes what waits to be written, one writer at a time.
  void WriteUnwritten();

  std::timed_mutex writing_;  // one writer at a time
  bool flushing_in_background_ = false;
  std::condition_variable background_flush_ended_;
  // The read under way that callers with a deadline share.
  bool shared_read_under_way_ = false;
  uint64_t shared_reads_ended_ = 0;
  Status shared_answer_ = Ok();
  std::condition_variable shared_read_ended_;
};

// Marks, for as long as it lives, that the running transaction read the
// proof before it took the database lock.
class ProofReadBeforeLock {
 public:
  explicit ProofReadBeforeLock(Connection& c) : c_(c) { c_.set_log_proof_read(true); }
  ~ProofReadBeforeLock() { c_.set_log_proof_read(false); }
  ProofReadBeforeLock(const ProofReadBeforeLock&) = delete;
  ProofReadBeforeLock& operator=(const ProofReadBeforeLock&) = delete;

 private:
  Connection& c_;
};

// The proof the running transaction works with (LogProofKeeper::View).
// Only in a transaction that read it before taking the lock; elsewhere the
// store would have to be asked under the lock, which is a fault of the
// caller (std::logic_error).
ErrorOr<std::optional<StoredLogProof>> ProofAsRead(Connection& c);

// Puts `proof` in force once what the connection wrote is committed, so the
// proof never speaks for entries that a rollback took back. Written to the
// credential store in the background once the lock is released
// (LogProofKeeper::FlushInBackground).
void ProveAfterCommit(Connection& c, LogProof proof);

// What the proof keeps of a chain key it has left behind.
std::string RetiredMark(std::string_view chain_key);
bool IsRetired(const LogProof& proof, std::string_view chain_key);

}  // namespace devbackend

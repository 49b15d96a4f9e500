/*
 * Keeps the processing log's proof in the credential store as one JSON entry with its bytes in
 * base64, and keeps this process's copy of it in LogProofKeeper. Know and Refresh read the entry
 * outside the database lock, and transactions then see that copy through View and ProofAsRead.
 * Before a key change commits, Stage writes the current and next proofs together. After a commit,
 * PutInForce marks a proof unwritten, and WriteUnwritten, run from Flush or a background thread,
 * writes it later. The counter `changes_` lets a read that overlapped a local change or write be
 * thrown away.
 */
#include "storage/log_proof.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "core/json.h"
#include "security/same_bytes.h"

namespace devbackend {
namespace {

constexpr std::string_view kEntryName = "processing-log-head";
// Marks the entry's format; the previous version's entry had none.
constexpr int kFormat = 2;

std::string Base64(const std::string& bytes) {
  constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;
  std::string out(sodium_base64_encoded_len(bytes.size(), kVariant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), kVariant);
  // The encoded length includes a terminating NUL; for example, 3 bytes give 5, which is cut back
  // to 4 characters.
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::optional<std::string> FromBase64(const Json& text) {
  if (!text.is_string()) return std::nullopt;
  const std::string& in = text.get_ref<const std::string&>();
  // Decoded bytes are never more than the input characters, so the input's size is a large enough
  // buffer; with no ignore set, whitespace in the text fails.
  std::string out(in.size(), '\0');
  size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), in.data(), in.size(),
                        nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

Json ProofJson(const LogProof& p) {
  Json retired = Json::array();
  for (const std::string& mark : p.retired) retired.push_back(Base64(mark));
  return Json{{"seq", p.seq}, {"digest", Base64(p.digest)}, {"chain_key", Base64(p.chain_key)}, {"retired", retired}};
}

std::optional<LogProof> ParseProof(const Json& j) {
  // A missing `digest` or `chain_key` reads as a null Json, which FromBase64 rejects, so either
  // one missing rejects the whole proof.
  if (!j.is_object() || !j.contains("seq") || !j["seq"].is_number_integer()) return std::nullopt;
  auto digest = FromBase64(j.value("digest", Json()));
  auto chain_key = FromBase64(j.value("chain_key", Json()));
  if (!digest || !chain_key) return std::nullopt;
  LogProof proof{j["seq"].get<int64_t>(), std::move(*digest), std::move(*chain_key), {}};
  // A missing `retired` means no retired keys; a non-array, or any mark that does not decode,
  // rejects the whole proof.
  const Json retired = j.value("retired", Json::array());
  if (!retired.is_array()) return std::nullopt;
  for (const Json& mark : retired) {
    auto bytes = FromBase64(mark);
    if (!bytes) return std::nullopt;
    proof.retired.push_back(std::move(*bytes));
  }
  return proof;
}

// Nothing but this file writes the entry; one that does not read is
// damaged, and proves no log right.
StoredLogProof ParseEntry(const std::string& text) {
  // A proof for seq -1 stands in for an entry that does not parse, so damage reads as a proof that
  // holds for no log rather than as no proof at all.
  const LogProof fits_nothing{-1, {}, {}, {}};
  const Json j = Json::parse(text, nullptr, false);
  // An object without "format" is the previous version's entry: a bare proof, taken as the current
  // one.
  if (j.is_object() && !j.contains("format")) {
    return {ParseProof(j).value_or(fits_nothing), std::nullopt, true};
  }
  // Text that does not parse yields a non-object, since exceptions are off; it is treated like an
  // unknown format.
  if (!j.is_object() || j.value("format", 0) != kFormat) return {fits_nothing, std::nullopt, false};
  StoredLogProof stored;
  // A part that is present but unreadable becomes the proof that fits nothing, not an absent part.
  if (j.contains("current")) stored.current = ParseProof(j["current"]).value_or(fits_nothing);
  if (j.contains("staged")) stored.staged = ParseProof(j["staged"]).value_or(fits_nothing);
  return stored;
}

Status WriteEntry(SecretStore* store, const std::optional<LogProof>& current, const std::optional<LogProof>& staged) {
  if (!store) return CredentialStoreUnavailable("none is open");
  // The entry is always rewritten whole; an absent part is left out, so it reads back as nullopt.
  Json j{{"format", kFormat}};
  if (current) j["current"] = ProofJson(*current);
  if (staged) j["staged"] = ProofJson(*staged);
  return store->Write(kEntryName, DumpJson(j));
}

}  // namespace

ErrorOr<std::optional<StoredLogProof>> ReadLogProof(SecretStore* store) {
  if (!store) return CredentialStoreUnavailable("none is open");
  const std::optional<std::string> text = TRY(store->Read(kEntryName));
  // No entry at all is a successful read of nullopt, unlike a store that does not answer.
  if (!text) return std::optional<StoredLogProof>();
  return std::optional<StoredLogProof>(ParseEntry(*text));
}

// Only `current` is written, so any staged proof disappears from the store.
Status WriteLogProof(SecretStore* store, const LogProof& proof) { return WriteEntry(store, proof, std::nullopt); }

Status LogProofKeeper::Know() {
  {
    std::lock_guard lock(mu_);
    // Once known, the copy is used and the store is not asked.
    if (known_) return Ok();
  }
  return Refresh();
}

Status LogProofKeeper::Refresh() {
  const bool shared = !BackgroundCalls::active();
  uint64_t before;
  {
    std::unique_lock lock(mu_);
    if (shared && shared_read_under_way_) {
      const uint64_t under_way = shared_reads_ended_;
      // Waits until the read under way increments the counter (for example, from 5 to 6), then
      // returns that read's answer, error included.
      shared_read_ended_.wait(lock, [&] { return shared_reads_ended_ != under_way; });
      return shared_answer_;
    }
    if (shared) shared_read_under_way_ = true;
    before = changes_;
  }
  auto read = ReadLogProof(store_.get());
  std::lock_guard lock(mu_);
  const Status answer = read.ok() ? Ok() : Status(read.error());
  if (read.ok()) {
    // This process's own changes are newer than any reading made meanwhile.
    if (!unwritten_ && changes_ == before) {
      entry_ = std::move(read.value());
      known_ = true;
    }
  } else {
    // A failed read leaves the known entry as it was, and keeps the reason for View.
    last_read_ = read.error();
  }
  if (shared) {
    shared_read_under_way_ = false;
    ++shared_reads_ended_;
    shared_answer_ = answer;
    shared_read_ended_.notify_all();
  }
  return answer;
}

void LogProofKeeper::Flush() {
  {
    std::unique_lock lock(mu_);
    // Waits at most kCallDeadline for the background writer, then tries itself; the try-lock in
    // WriteUnwritten waits again if that writer still runs.
    background_flush_ended_.wait_until(lock, WaitEnd(kCallDeadline), [&] { return !flushing_in_background_; });
  }
  WriteUnwritten();
}

void LogProofKeeper::WriteUnwritten() {
  std::unique_lock writing(writing_, std::defer_lock);
  // If the lock is not taken in time, the proof stays unwritten for a later Flush.
  if (!writing.try_lock_until(WaitEnd(kCallDeadline))) return;
  for (;;) {
    LogProof proof;
    uint64_t change;
    {
      std::lock_guard lock(mu_);
      if (!unwritten_) return;
      // `unwritten_` is set only by PutInForce, which always sets `entry_->current`.
      proof = *entry_->current;
      change = changes_;
    }
    const Status written = WriteLogProof(store_.get(), proof);
    std::lock_guard lock(mu_);
    if (!written.ok()) {
      std::fprintf(stderr, "ERROR: the processing log's newest entry %lld is not proven yet: %s\n",
                   static_cast<long long>(proof.seq), written.error().detail.c_str());
      return;
    }
    // Example: the write starts at change 7 and a PutInForce makes it 8; then 8 ≠ 7, so the proof
    // stays unwritten and the loop writes the newer one. The increment also makes a Refresh under
    // way drop its reading.
    if (changes_ == change) unwritten_ = false;
    ++changes_;
  }
}

void LogProofKeeper::FlushInBackground() {
  {
    std::lock_guard lock(mu_);
    // At most one background thread runs at a time.
    if (!unwritten_ || flushing_in_background_) return;
    flushing_in_background_ = true;
  }
  // The thread keeps the keeper alive; a write that fails is left for the
  // next requests to try again.
  std::thread([self = shared_from_this()] {
    self->WriteUnwritten();
    {
      std::lock_guard lock(self->mu_);
      self->flushing_in_background_ = false;
    }
    self->background_flush_ended_.notify_all();
  }).detach();
}

bool LogProofKeeper::pending() const {
  std::lock_guard lock(mu_);
  return unwritten_;
}

ErrorOr<std::optional<StoredLogProof>> LogProofKeeper::View() const {
  std::lock_guard lock(mu_);
  // Until a read has succeeded, View returns that read's error.
  if (!known_) return last_read_.error();
  return entry_;
}

void LogProofKeeper::PutInForce(LogProof proof) {
  std::lock_guard lock(mu_);
  entry_ = StoredLogProof{std::move(proof), std::nullopt, false};
  known_ = true;
  unwritten_ = true;
  ++changes_;
}

Status LogProofKeeper::Stage(const LogProof& next) {
  std::unique_lock writing(writing_, std::defer_lock);
  // Waits for WriteUnwritten or another Stage to end, since both write the same entry.
  if (!writing.try_lock_until(WaitEnd(kCallDeadline))) {
    return CredentialStoreUnavailable("an earlier write has not ended");
  }
  std::optional<LogProof> current;
  {
    std::lock_guard lock(mu_);
    // The proof in force is written again beside `next`, so a crash before or after the commit
    // leaves a proof that one outcome fits.
    if (entry_) current = entry_->current;
  }
  {
    const ShortDeadlineCalls under_the_lock;
    TRY(WriteEntry(store_.get(), current, next));
  }
  std::lock_guard lock(mu_);
  // The store now holds exactly this entry, so nothing is left to write.
  entry_ = StoredLogProof{current, next, false};
  known_ = true;
  unwritten_ = false;
  ++changes_;
  return Ok();
}

ErrorOr<std::optional<StoredLogProof>> ProofAsRead(Connection& c) {
  // Reaching this without a read before the lock would mean asking the store under the lock.
  if (!c.log_proof_read()) throw std::logic_error("the processing log's proof was not read before the lock");
  return c.log_proofs().View();
}

void ProveAfterCommit(Connection& c, LogProof proof) {
  LogProofKeeper& keeper = c.log_proofs();
  // The proof is put in force only when the transaction commits; the background write comes after
  // the lock is released.
  c.OnCommit([&keeper, proof = std::move(proof)] { keeper.PutInForce(proof); });
  c.AfterCommit([&keeper] { keeper.FlushInBackground(); });
}

bool SameProof(const LogProof& a, const LogProof& b) {
  // A different seq or number of marks returns at once; past that point, every byte field is
  // compared without stopping early.
  if (a.seq != b.seq || a.retired.size() != b.retired.size()) return false;
  // Every part is compared, whatever an earlier one showed.
  bool same = SameBytes(a.digest, b.digest);
  same &= SameBytes(a.chain_key, b.chain_key);
  for (size_t i = 0; i < a.retired.size(); ++i) same &= SameBytes(a.retired[i], b.retired[i]);
  return same;
}

std::string RetiredMark(std::string_view chain_key) {
  // An unkeyed BLAKE2b digest of the chain key, so the proof stores a mark of each retired key,
  // not the key itself.
  std::string mark(crypto_generichash_BYTES, '\0');
  crypto_generichash(reinterpret_cast<unsigned char*>(mark.data()), mark.size(),
                     reinterpret_cast<const unsigned char*>(chain_key.data()), chain_key.size(), nullptr, 0);
  return mark;
}

bool IsRetired(const LogProof& proof, std::string_view chain_key) {
  // The mark is computed once and then compared against every stored mark.
  const std::string mark = RetiredMark(chain_key);
  return std::any_of(proof.retired.begin(), proof.retired.end(),
                     [&](const std::string& retired) { return SameBytes(retired, mark); });
}

}  // namespace devbackend

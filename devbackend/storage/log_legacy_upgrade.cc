/*
 * Checks logs written by an earlier version, in which each entry's value is a plain SHA-256 over
 * the previous value and the entry, and one head row holds the newest seq and value signed under
 * the database key. LegacyChainHolds walks the chain from an all-zero start value. LegacyLogHolds
 * adds the head's key check and signature, and requires that the head matches the last row.
 * ReadLegacyHead and DropLegacyHead read and clear the head table.
 */
#include "storage/log_legacy_upgrade.h"

#include <sodium.h>

#include "security/same_bytes.h"

namespace devbackend {
namespace {

// Hashes the same message the keyed chain covers, so the two kinds of chain differ only in having
// no key.
std::string LegacyValue(const std::string& prev, const LogRow& row) {
  const std::string message = ChainMessage(prev, row);
  std::string out(crypto_hash_sha256_BYTES, '\0');
  crypto_hash_sha256(reinterpret_cast<unsigned char*>(out.data()),
                     reinterpret_cast<const unsigned char*>(message.data()), message.size());
  return out;
}

// NUL bytes separate the fields, so the seq digits cannot run into the value that follows them.
std::string LegacyHeadMessage(int64_t seq, const std::string& entry_hash) {
  std::string out = "tavrin processing log head";
  out += '\0';
  out += std::to_string(seq);
  out += '\0';
  out += entry_hash;
  return out;
}

}  // namespace

std::optional<LegacyHead> ReadLegacyHead(Connection& c) {
  // Each row overwrites `out`, so with several head rows the last one read is returned.
  std::optional<LegacyHead> out;
  c.Query("SELECT seq, entry_hash, key_check, signature FROM processing_log_head", {},
          [&](const Row& r) {
            LegacyHead h;
            h.seq = r.integer(0);
            h.entry_hash = r.blob(1);
            if (!r.is_null(2)) h.key_check = r.blob(2);
            if (!r.is_null(3)) h.signature = r.blob(3);
            out = std::move(h);
          });
  return out;
}

void DropLegacyHead(Connection& c) { c.Execute("DELETE FROM processing_log_head"); }

bool LegacyChainHolds(const std::vector<LogRow>& rows) {
  // The first entry's stored previous value must be 32 zero bytes, the size of a SHA-256 digest.
  std::string prev(crypto_hash_sha256_BYTES, '\0');
  for (const LogRow& row : rows) {
    // Both the stored link and the recomputed value must match before a row's value becomes the
    // next row's previous value.
    if (!SameBytes(row.prev_hash, prev) || !SameBytes(LegacyValue(prev, row), row.entry.entry_hash)) return false;
    prev = row.entry.entry_hash;
  }
  return true;
}

bool LegacyLogHolds(const std::vector<LogRow>& rows, const LegacyHead& head, const DataKey& key) {
  // The checks run left to right, so the signature is verified and the chain walked only after the
  // cheaper field checks pass; an empty log never holds.
  return !rows.empty() && head.signature && head.key_check && SameBytes(*head.key_check, key.check_value()) &&
         key.Verify(*head.signature, LegacyHeadMessage(head.seq, head.entry_hash)) &&
         rows.back().entry.seq == head.seq && SameBytes(rows.back().entry.entry_hash, head.entry_hash) &&
         LegacyChainHolds(rows);
}

}  // namespace devbackend

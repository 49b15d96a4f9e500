/*
 * Rewrites the processing log's chain the way the earlier, unkeyed version did, and rebuilds that
 * version's signature of its head row. RechainWithoutKey walks the rows in the order ReadLogRows
 * gives them, and the last seq and value it answers are what LegacyHeadSignature signs.
 */
#include "tests/log_forgery.h"

#include <sodium.h>

#include "storage/log_chain.h"

namespace devbackend::testing {

std::pair<int64_t, std::string> RechainWithoutKey(Connection& c) {
  std::string prev(crypto_hash_sha256_BYTES, '\0');
  int64_t seq = 0;
  for (const LogRow& row : ReadLogRows(c)) {
    const std::string message = ChainMessage(prev, row);
    std::string value(crypto_hash_sha256_BYTES, '\0');
    crypto_hash_sha256(reinterpret_cast<unsigned char*>(value.data()),
                       reinterpret_cast<const unsigned char*>(message.data()), message.size());
    c.Execute("UPDATE processing_log SET prev_hash = ?, entry_hash = ? WHERE seq = ?",
              {Blob{prev}, Blob{value}, row.entry.seq});
    prev = value;
    seq = row.entry.seq;
  }
  // On an empty log this answers seq 0 and the starting previous value.
  return {seq, prev};
}

std::string LegacyHeadSignature(const DataKey& key, int64_t seq, const std::string& value) {
  std::string message = "tavrin processing log head";
  // Zero bytes keep the label, the decimal seq and the value apart in the signed message.
  message += '\0';
  message += std::to_string(seq);
  message += '\0';
  message += value;
  return key.Sign(message);
}

}  // namespace devbackend::testing

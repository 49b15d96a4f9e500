#include "storage/log_chain.h"

#include <sodium.h>

namespace devbackend {
namespace {

// What the chain key is derived for; no other use of the key signs it.
constexpr std::string_view kChainKeyLabel = "tavrin processing log: chain key";

}  // namespace

const char* const kLogColumns =
    "seq, operation, created_at, project_id, document_id, details, prev_hash, entry_hash";

LogRow ReadLogRow(const Row& r) {
  LogRow s;
  s.entry.seq = r.integer(0);
  s.entry.operation = r.text(1);
  s.entry.created_at = r.text(2);
  s.entry.project_id = r.optional_text(3);
  s.entry.document_id = r.optional_text(4);
  s.details_text = r.text(5);
  s.entry.details = Json::parse(s.details_text, nullptr, false);
  if (!s.entry.details.is_object()) s.entry.details = Json::object();
  s.prev_hash = r.blob(6);
  s.entry.entry_hash = r.blob(7);
  return s;
}

std::vector<LogRow> ReadLogRows(Connection& c, int64_t from_seq) {
  std::vector<LogRow> rows;
  c.Query(std::string("SELECT ") + kLogColumns + " FROM processing_log WHERE seq >= ? ORDER BY seq",
          {from_seq}, [&](const Row& r) { rows.push_back(ReadLogRow(r)); });
  return rows;
}

const std::string& GenesisValue() {
  static const std::string genesis(crypto_auth_hmacsha256_BYTES, '\0');
  return genesis;
}

std::string LogChainKey(const DataKey& key) { return key.Sign(kChainKeyLabel); }

std::string ChainMessage(std::string_view prev, const LogRow& row) {
  const LogEntry& e = row.entry;
  const Json fields = Json::array({e.seq, e.operation, e.created_at, OrNull(e.project_id),
                                   OrNull(e.document_id), row.details_text});
  return std::string(prev) + DumpJson(fields);
}

std::string ChainValue(std::string_view chain_key, std::string_view prev, const LogRow& row) {
  const std::string message = ChainMessage(prev, row);
  std::string out(crypto_auth_hmacsha256_BYTES, '\0');
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(chain_key.data()),
                              chain_key.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(message.data()),
                                message.size());
  crypto_auth_hmacsha256_final(&state, reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

ChainWalk WalkChain(const std::vector<LogRow>& rows, std::string_view chain_key) {
  ChainWalk walk;
  walk.values.reserve(rows.size());
  std::string prev = GenesisValue();
  bool keyless_seen = false;
  for (const LogRow& row : rows) {
    std::string value = ChainValue(chain_key, prev, row);
    if (!walk.broken_at) {
      if (row.keyless()) {
        keyless_seen = true;
      } else if (keyless_seen || row.prev_hash != prev || row.entry.entry_hash != value) {
        walk.broken_at = row.entry.seq;
      } else {
        ++walk.keyed;
      }
    }
    walk.values.push_back(value);
    prev = std::move(value);
  }
  return walk;
}

void StoreChainValues(Connection& c, const std::vector<LogRow>& rows,
                      const std::vector<std::string>& values) {
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string& prev = i == 0 ? GenesisValue() : values[i - 1];
    if (rows[i].prev_hash == prev && rows[i].entry.entry_hash == values[i]) continue;
    c.Execute("UPDATE processing_log SET prev_hash = ?, entry_hash = ? WHERE seq = ?",
              {Blob{prev}, Blob{values[i]}, rows[i].entry.seq});
  }
}

}  // namespace devbackend

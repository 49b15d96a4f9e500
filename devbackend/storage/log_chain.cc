/*
 * Reads, chains and writes processing-log rows. Each entry's chain value is an HMAC-SHA256 under a
 * chain key derived from the database key, computed over the previous value followed by a JSON
 * array of the entry's fields, with the first entry following a fixed genesis value. WalkChain
 * recomputes every value and records the first row that does not match. AppendLogEntryAfter chains
 * a new row after a given head and passes its proof on, while StoreChainValues writes recomputed
 * values back for rows that differ.
 */
#include "storage/log_chain.h"

#include <sodium.h>

#include "core/ids.h"
#include "security/same_bytes.h"
#include "storage/log_proof.h"

namespace devbackend {
namespace {

// What the chain key is derived for; no other use of the key signs it.
constexpr std::string_view kChainKeyLabel = "tavrin processing log: chain key";

}  // namespace

// ReadLogRow reads its columns by position, so this order is what both the reads and the insert
// depend on.
const char* const kLogColumns =
    "seq, operation, created_at, project_id, document_id, details, prev_hash, entry_hash";

// details_text keeps the stored text as it is, because the chain covers that text; details that do
// not parse or are not an object become an empty object.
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
  // Rows come in ascending seq, which is the order the chain is walked in.
  c.Query(std::string("SELECT ") + kLogColumns + " FROM processing_log WHERE seq >= ? ORDER BY seq",
          {from_seq}, [&](const Row& r) { rows.push_back(ReadLogRow(r)); });
  return rows;
}

const std::string& GenesisValue() {
  // This is the value the first entry's prev_hash must equal; it is as long as an HMAC-SHA256
  // output.
  static const std::string genesis(crypto_auth_hmacsha256_BYTES, '\0');
  return genesis;
}

std::string LogChainKey(const DataKey& key) { return key.Sign(kChainKeyLabel); }

// Absent ids become JSON null, so a missing id and an empty string give different messages.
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

// Values are computed for every row, even past a break, so `values` always has one entry per row;
// `broken_at` keeps only the first bad seq, and a row without chain values breaks the chain.
ChainWalk WalkChain(const std::vector<LogRow>& rows, std::string_view chain_key) {
  ChainWalk walk;
  walk.values.reserve(rows.size());
  std::string prev = GenesisValue();
  for (const LogRow& row : rows) {
    std::string value = ChainValue(chain_key, prev, row);
    if (!walk.broken_at &&
        (row.keyless() || !SameBytes(row.prev_hash, prev) || !SameBytes(row.entry.entry_hash, value))) {
      walk.broken_at = row.entry.seq;
    }
    walk.values.push_back(value);
    prev = std::move(value);
  }
  return walk;
}

LogEntry AppendLogEntryAfter(Connection& c, const std::optional<LogHead>& head, std::string_view operation,
                             const LogSubject& subject, Json details) {
  LogRow s;
  // The next seq is MAX plus one, which gives 1 for an empty log.
  s.entry.seq = c.QueryInt("SELECT MAX(seq) FROM processing_log").value_or(0) + 1;
  s.entry.operation = std::string(operation);
  s.entry.created_at = NowIso();
  s.entry.project_id = subject.project_id;
  s.entry.document_id = subject.document_id;
  s.entry.details = std::move(details);
  s.details_text = DumpJson(s.entry.details);
  // Without a head the row is stored with empty prev_hash and entry_hash, meaning without a chain
  // value.
  if (head) {
    s.prev_hash = head->value;
    s.entry.entry_hash = ChainValue(head->chain_key, s.prev_hash, s);
    ProveAfterCommit(c, {s.entry.seq, s.entry.entry_hash, head->chain_key, head->retired});
  }
  c.Execute(std::string("INSERT INTO processing_log (") + kLogColumns + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            {s.entry.seq, s.entry.operation, s.entry.created_at, OptionalText(s.entry.project_id),
             OptionalText(s.entry.document_id), s.details_text, Blob{s.prev_hash}, Blob{s.entry.entry_hash}});
  return s.entry;
}

// Each value i is expected to follow value i-1, or the genesis value for i = 0; rows that already
// match are skipped, so only changed rows are written.
void StoreChainValues(Connection& c, const std::vector<LogRow>& rows,
                      const std::vector<std::string>& values) {
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string& prev = i == 0 ? GenesisValue() : values[i - 1];
    if (SameBytes(rows[i].prev_hash, prev) && SameBytes(rows[i].entry.entry_hash, values[i])) continue;
    c.Execute("UPDATE processing_log SET prev_hash = ?, entry_hash = ? WHERE seq = ?",
              {Blob{prev}, Blob{values[i]}, rows[i].entry.seq});
  }
}

}  // namespace devbackend

#include "storage/processing_log.h"

#include <sodium.h>

#include <algorithm>
#include <map>

#include "core/ids.h"

namespace devbackend {
namespace {

constexpr const char* kColumns =
    "seq, operation, created_at, project_id, document_id, details, prev_hash, entry_hash";

// The first entry's predecessor.
const std::string kGenesisHash(crypto_hash_sha256_BYTES, '\0');

struct StoredEntry {
  LogEntry entry;
  std::string details_text;  // as stored, which is what the hash covers
  std::string prev_hash;
};

struct Head {
  int64_t seq = 0;
  std::string entry_hash;
  std::optional<std::string> key_check;
  std::optional<std::string> signature;
};

StoredEntry ReadEntry(const Row& r) {
  StoredEntry s;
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

std::string EntryHash(const std::string& prev_hash, const StoredEntry& s) {
  const Json fields =
      Json::array({s.entry.seq, s.entry.operation, s.entry.created_at, OrNull(s.entry.project_id),
                   OrNull(s.entry.document_id), s.details_text});
  const std::string message = prev_hash + DumpJson(fields);
  std::string out(crypto_hash_sha256_BYTES, '\0');
  crypto_hash_sha256(reinterpret_cast<unsigned char*>(out.data()),
                     reinterpret_cast<const unsigned char*>(message.data()), message.size());
  return out;
}

std::string HeadMessage(int64_t seq, const std::string& entry_hash) {
  std::string out = "tavrin processing log head";
  out += '\0';
  out += std::to_string(seq);
  out += '\0';
  out += entry_hash;
  return out;
}

std::optional<Head> ReadHead(Connection& c) {
  std::optional<Head> out;
  c.Query("SELECT seq, entry_hash, key_check, signature FROM processing_log_head WHERE id = 1", {},
          [&](const Row& r) {
            Head h;
            h.seq = r.integer(0);
            h.entry_hash = r.blob(1);
            if (!r.is_null(2)) h.key_check = r.blob(2);
            if (!r.is_null(3)) h.signature = r.blob(3);
            out = std::move(h);
          });
  return out;
}

// One bound value per filter member, each used by its "IS NULL OR" clause.
constexpr const char* kFilterClause =
    " WHERE (?1 IS NULL OR project_id = ?1) AND (?2 IS NULL OR operation = ?2) "
    "AND (?3 IS NULL OR created_at >= ?3) AND (?4 IS NULL OR created_at < ?4)";

SqlValues FilterValues(const LogFilter& f) {
  return {OptionalText(f.project_id), OptionalText(f.operation), OptionalText(f.date_from),
          OptionalText(f.date_to)};
}

}  // namespace

LogEntry AppendLogEntry(Connection& c, std::string_view operation, const LogSubject& subject,
                        Json details) {
  // The new entry follows the signed head rather than the newest stored
  // entry: when entries were cut off the end, the gap stays visible as a
  // broken chain instead of being signed over.
  const std::optional<Head> head = ReadHead(c);
  const int64_t newest = c.QueryInt("SELECT MAX(seq) FROM processing_log").value_or(0);
  StoredEntry s;
  s.entry.seq = std::max(newest, head ? head->seq : 0) + 1;
  s.entry.operation = std::string(operation);
  s.entry.created_at = NowIso();
  s.entry.project_id = subject.project_id;
  s.entry.document_id = subject.document_id;
  s.entry.details = std::move(details);
  s.details_text = DumpJson(s.entry.details);
  s.prev_hash = head ? head->entry_hash : kGenesisHash;
  s.entry.entry_hash = EntryHash(s.prev_hash, s);
  c.Execute(
      std::string("INSERT INTO processing_log (") + kColumns + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      {s.entry.seq, s.entry.operation, s.entry.created_at, OptionalText(s.entry.project_id),
       OptionalText(s.entry.document_id), s.details_text, Blob{s.prev_hash},
       Blob{s.entry.entry_hash}});

  SqlValue key_check = nullptr;
  SqlValue signature = nullptr;
  if (const DataKey* key = c.key()) {
    key_check = Blob{key->check_value()};
    signature = Blob{key->Sign(HeadMessage(s.entry.seq, s.entry.entry_hash))};
  }
  c.Execute(
      "INSERT OR REPLACE INTO processing_log_head (id, seq, entry_hash, key_check, signature) "
      "VALUES (1, ?, ?, ?, ?)",
      {s.entry.seq, Blob{s.entry.entry_hash}, key_check, signature});
  return s.entry;
}

std::vector<LogEntry> ListLogEntries(Connection& c, const LogFilter& filter, int64_t limit,
                                     int64_t offset) {
  SqlValues binds = FilterValues(filter);
  binds.push_back(limit);
  binds.push_back(offset);
  std::vector<LogEntry> out;
  c.Query(std::string("SELECT ") + kColumns + " FROM processing_log" + kFilterClause +
              " ORDER BY seq DESC LIMIT ?5 OFFSET ?6",
          binds, [&](const Row& r) { out.push_back(ReadEntry(r).entry); });
  return out;
}

int64_t CountLogEntries(Connection& c, const LogFilter& filter) {
  return c
      .QueryInt(std::string("SELECT COUNT(*) FROM processing_log") + kFilterClause,
                FilterValues(filter))
      .value_or(0);
}

std::optional<LogEntry> LatestLogEntry(Connection& c, std::string_view operation,
                                       const std::string& project_id) {
  std::optional<LogEntry> out;
  c.Query(std::string("SELECT ") + kColumns +
              " FROM processing_log WHERE operation = ? AND project_id = ? "
              "ORDER BY seq DESC LIMIT 1",
          {std::string(operation), project_id}, [&](const Row& r) { out = ReadEntry(r).entry; });
  return out;
}

ChainVerification VerifyLog(Connection& c) {
  std::string prev = kGenesisHash;
  std::optional<LogEntry> last;
  std::optional<int64_t> broken;
  c.Query(std::string("SELECT ") + kColumns + " FROM processing_log ORDER BY seq", {},
          [&](const Row& r) {
            if (broken) return;
            const StoredEntry s = ReadEntry(r);
            if (s.prev_hash != prev || EntryHash(prev, s) != s.entry.entry_hash) {
              broken = s.entry.seq;
              return;
            }
            prev = s.entry.entry_hash;
            last = s.entry;
          });
  if (broken) return {"broken", broken};

  const std::optional<Head> head = ReadHead(c);
  if (!head && !last) return {"ok", std::nullopt};
  if (!head || !last) return {"head_mismatch", std::nullopt};
  const DataKey* key = c.key();
  if (!key || !head->signature || head->key_check != key->check_value()) {
    return {"head_unverifiable", std::nullopt};
  }
  if (!key->Verify(*head->signature, HeadMessage(head->seq, head->entry_hash)) ||
      head->seq != last->seq || head->entry_hash != last->entry_hash) {
    return {"head_mismatch", std::nullopt};
  }
  return {"ok", std::nullopt};
}

void ClearLog(Connection& c) {
  c.Execute("DELETE FROM processing_log");
  c.Execute("DELETE FROM processing_log_head");
}

Json LogEntriesJson(Connection& c, const std::vector<LogEntry>& entries) {
  std::map<std::string, std::optional<std::string>> project_names;
  std::map<std::string, std::optional<std::string>> filenames;
  const auto name_of = [&](auto& cache, const char* sql, const std::string& id) {
    auto it = cache.find(id);
    if (it == cache.end()) {
      std::optional<std::string> found;
      c.Query(sql, {id}, [&](const Row& r) { found = r.optional_text(0); });
      it = cache.emplace(id, found).first;
    }
    return it->second;
  };
  Json list = Json::array();
  for (const LogEntry& e : entries) {
    Json j{{"seq", e.seq}, {"operation", e.operation}, {"created_at", e.created_at}};
    if (!e.details.empty()) j["details"] = e.details;
    if (e.project_id) {
      j["project_id"] = *e.project_id;
      if (auto name =
              name_of(project_names, "SELECT name FROM projects WHERE id = ?", *e.project_id)) {
        j["project_name"] = *name;
      }
    }
    if (e.document_id) {
      j["document_id"] = *e.document_id;
      if (auto name =
              name_of(filenames, "SELECT filename FROM documents WHERE id = ?", *e.document_id)) {
        j["document_filename"] = *name;
      }
    }
    list.push_back(std::move(j));
  }
  return list;
}

Json ChainVerificationJson(const ChainVerification& v) {
  Json j{{"status", v.status}};
  if (v.first_broken_seq) j["first_broken_seq"] = *v.first_broken_seq;
  return j;
}

bool TEST_AlterLogEntry(Connection& c, int64_t seq) {
  std::optional<Json> details;
  c.Query("SELECT details FROM processing_log WHERE seq = ?", {seq},
          [&](const Row& r) { details = Json::parse(r.text(0), nullptr, false); });
  if (!details) return false;
  if (!details->is_object()) *details = Json::object();
  (*details)["altered"] = true;
  c.Execute("UPDATE processing_log SET details = ? WHERE seq = ?", {DumpJson(*details), seq});
  return true;
}

int64_t TEST_DropNewestLogEntries(Connection& c, int64_t count) {
  return c.Execute(
      "DELETE FROM processing_log WHERE seq IN "
      "(SELECT seq FROM processing_log ORDER BY seq DESC LIMIT ?)",
      {count});
}

}  // namespace devbackend

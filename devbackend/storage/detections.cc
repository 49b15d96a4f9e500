/*
 * Stores, reads and changes a document's findings in the detections table. Each finding's text is
 * sealed under a place derived from its id on the way in and unsealed the same way on the way out.
 * ReadDetection maps a row selected with kColumns back to a Detection by position, and
 * InsertDetection writes the same fields. ReplaceDetectionsInTurns runs a series of transactions
 * on a Database: each one deletes old rows in batches and then inserts new ones until its time is
 * up, so the lock is held only briefly. DiscardIncompleteDetections pairs with it by treating a
 * cleared detection result as the mark of a partial set.
 */
#include "storage/detections.h"

#include <chrono>
#include <thread>

#include "storage/documents.h"
#include "storage/sealed.h"

namespace devbackend {
namespace {

// Old findings deleted per statement.
constexpr int64_t kDeleteStep = 500;
// The pause after each turn before the next transaction is opened; see the end of the loop below.
constexpr auto kPauseBetweenTurns = std::chrono::milliseconds(1);

// ReadDetection reads these columns by index, so the order here and the indices there must change
// together; "end" is quoted because it is an SQL keyword.
constexpr const char* kColumns =
    "id, start, \"end\", original_start, original_end, text, pii_type, confidence, source, "
    "status, cluster_id, rule_id, metadata_json";

// The id is read first because the text is unsealed under a place derived from it; a NULL original
// offset leaves the optional field unset.
Detection ReadDetection(Connection& c, const Row& r) {
  Detection d;
  d.id = r.text(0);
  d.start = r.integer(1);
  d.end = r.integer(2);
  if (!r.is_null(3)) d.original_start = r.integer(3);
  if (!r.is_null(4)) d.original_end = r.integer(4);
  d.text = Unsealed(c, DetectionTextPlace(d.id), r, 5);
  d.pii_type = r.text(6);
  d.confidence = r.real(7);
  d.source = r.text(8);
  d.status = r.text(9);
  d.cluster_id = r.optional_text(10);
  d.rule_id = r.optional_text(11);
  d.metadata_json = r.optional_text(12);
  return d;
}

// An absent value is bound as SQL NULL, a present one as its integer.
SqlValue OptionalInt(const std::optional<int64_t>& v) {
  if (!v) return nullptr;
  return *v;
}

}  // namespace

std::vector<Detection> ListDetections(Connection& c, const std::string& document_id) {
  std::vector<Detection> out;
  // rowid comes last so that findings with the same span keep a stable order from one call to the
  // next.
  c.Query(std::string("SELECT ") + kColumns +
              " FROM detections WHERE document_id = ? ORDER BY start, \"end\", rowid",
          {document_id}, [&](const Row& r) { out.push_back(ReadDetection(c, r)); });
  return out;
}

std::optional<Detection> FindDetection(Connection& c, const std::string& document_id,
                                       const std::string& detection_id) {
  std::optional<Detection> out;
  // Matching on document and id together means a finding of another document is not returned, even
  // when its id matches.
  c.Query(std::string("SELECT ") + kColumns + " FROM detections WHERE document_id = ? AND id = ?",
          {document_id, detection_id}, [&](const Row& r) { out = ReadDetection(c, r); });
  return out;
}

bool ReplaceDetectionsInTurns(Database& db, const std::string& document_id,
                                const std::vector<Detection>& detections,
                                const std::function<bool(Connection&)>& still_ours,
                                const std::function<void(Connection&)>& finish,
                                std::chrono::milliseconds turn) {
  // These three outlive each transaction, so the next turn resumes where the last one stopped:
  // first is for the clearing, old_left for the deleting and next for the inserting.
  bool first = true;
  bool old_left = true;
  size_t next = 0;
  for (;;) {
    bool done = false;
    const bool ours = db.Transaction([&](Connection& c) {
      // This is asked before any write in every turn; a no ends the transaction without writes,
      // and the whole call answers false.
      if (!still_ours(c)) return false;
      // Only the first turn clears the result, which leaves the findings marked incomplete until
      // finish runs.
      if (first) ClearDetectionResult(c, document_id);
      first = false;
      // The deadline is checked only after a step, so every turn makes at least one step, even
      // with a zero turn.
      const auto until = std::chrono::steady_clock::now() + turn;
      do {
        if (old_left) {
          // Execute answers the number of rows changed, so a full batch means more old rows may
          // remain. For example, 1,200 old rows go in batches of 500, 500 and 200, and the third
          // sets old_left false; exactly 1,000 needs a fourth, empty, step. Manual findings are
          // deleted as well.
          old_left = c.Execute("DELETE FROM detections WHERE rowid IN (SELECT rowid FROM "
                               "detections WHERE document_id = ? LIMIT ?)",
                               {document_id, kDeleteStep}) == kDeleteStep;
        } else if (next < detections.size()) {
          // One row per step, so the deadline is checked between single inserts.
          InsertDetection(c, document_id, detections[next++]);
        }
        // With an empty `detections`, the work is done as soon as the old rows are gone.
        done = !old_left && next == detections.size();
      } while (!done && std::chrono::steady_clock::now() < until);
      // finish runs inside the last transaction, so its writes commit together with the last rows.
      if (done) finish(c);
      return true;
    });
    if (!ours) return false;
    if (done) return true;
    // A std::mutex hands its lock to no one in particular: taken again at
    // once, it would mostly come back to this thread. The pause lets a
    // waiting request in.
    std::this_thread::sleep_for(kPauseBetweenTurns);
  }
}

// Answers false when the document is missing or its detection_inputs is set; otherwise only
// findings whose source is not 'manual' are deleted.
bool DiscardIncompleteDetections(Connection& c, const std::string& document_id) {
  auto doc = FindDocument(c, document_id);
  if (!doc || doc->detection_inputs) return false;
  c.Execute("DELETE FROM detections WHERE document_id = ? AND source <> 'manual'", {document_id});
  return true;
}

// Values bind in the order of the column list; the text is sealed under the place of this
// finding's id.
void InsertDetection(Connection& c, const std::string& document_id, const Detection& d) {
  c.Execute(
      "INSERT INTO detections (id, document_id, start, \"end\", original_start, original_end, "
      "text, pii_type, confidence, source, status, cluster_id, rule_id, metadata_json) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {d.id, document_id, d.start, d.end, OptionalInt(d.original_start),
       OptionalInt(d.original_end), Sealed(c, DetectionTextPlace(d.id), d.text), d.pii_type,
       d.confidence, d.source, d.status, OptionalText(d.cluster_id), OptionalText(d.rule_id),
       OptionalText(d.metadata_json)});
}

// Start, end, text, source and cluster_id stay as stored; an id that is not in this document
// changes no row.
void UpdateDetection(Connection& c, const std::string& document_id, const Detection& d) {
  c.Execute(
      "UPDATE detections SET status = ?, pii_type = ?, confidence = ?, rule_id = ?, "
      "metadata_json = ? WHERE document_id = ? AND id = ?",
      {d.status, d.pii_type, d.confidence, OptionalText(d.rule_id), OptionalText(d.metadata_json),
       document_id, d.id});
}

// With an empty `from`, findings already at `to` are left out, so the count is only of real
// changes. For example, three findings above the threshold, one already "accepted", give 2 for to
// "accepted".
int64_t SetStatuses(Connection& c, const std::string& document_id, const std::string& from,
                    const std::string& to, double min_confidence) {
  if (from.empty()) {
    return c.Execute(
        "UPDATE detections SET status = ? WHERE document_id = ? AND status <> ? AND confidence >= ?",
        {to, document_id, to, min_confidence});
  }
  return c.Execute(
      "UPDATE detections SET status = ? WHERE document_id = ? AND status = ? AND confidence >= ?",
      {to, document_id, from, min_confidence});
}

std::optional<std::string> CustomLabelOf(const Detection& d) {
  if (!d.metadata_json || d.metadata_json->empty()) return std::nullopt;
  // Parsing is asked not to throw, so malformed text falls to the object check below.
  const Json meta = Json::parse(*d.metadata_json, nullptr, false);
  if (!meta.is_object()) return std::nullopt;
  auto it = meta.find("custom_label");
  // A missing key, a non-string value or an empty string all count as no label.
  if (it == meta.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
  return it->get<std::string>();
}

// The text goes out unsealed. Optional fields appear as null, except the original offsets, which
// are left out when unset.
Json DetectionJson(const Detection& d) {
  Json j{{"id", d.id},
         {"start", d.start},
         {"end", d.end},
         {"text", d.text},
         {"pii_type", d.pii_type},
         {"confidence", d.confidence},
         {"source", d.source},
         {"status", d.status},
         {"cluster_id", OrNull(d.cluster_id)},
         {"rule_id", OrNull(d.rule_id)},
         {"metadata_json", OrNull(d.metadata_json)}};
  if (d.original_start) j["original_start"] = *d.original_start;
  if (d.original_end) j["original_end"] = *d.original_end;
  return j;
}

}  // namespace devbackend

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "core/ids.h"
#include "core/pii_types.h"
#include "core/text.h"
#include "detection/detection_run.h"
#include "http/sse_writer.h"
#include "routes/route_helpers.h"
#include "routes/routes.h"
#include "storage/detections.h"
#include "storage/documents.h"
#include "storage/processing_log.h"
#include "storage/rules.h"
#include "storage/settings.h"

namespace devbackend {
namespace {

// Findings per detections_batch event.
constexpr size_t kBatchSize = 250;

// Everything one streamed run needs after the request handler has returned.
struct RunState {
  std::string document_id;
  std::string text;
  std::string previous_status;
  std::vector<RuleSpec> rules;
  Json inputs;
  DetectionRuns::Ticket ticket;
  bool finished = false;  // the run stored its findings or was superseded
};

bool ValidStatus(const std::string& s) {
  return s == "pending" || s == "confirmed" || s == "rejected";
}

// Ends a run that stores nothing: the document gets its earlier status back
// and the run is unregistered, both under the database lock, as the start
// of a run is, so a new request sees either the old run or the restored
// document. A document whose findings this run (or one it took over from)
// began to replace keeps no part of the new set and waits for a new run.
// Does nothing for a run that stored its findings or was superseded.
void ReleaseRun(Services& s, RunState& st) {
  if (st.finished) return;
  st.finished = true;
  s.db->With([&](Connection& c) {
    if (s.runs.IsCurrent(st.document_id, st.ticket.run_id)) {
      auto doc = FindDocument(c, st.document_id);
      if (doc && doc->status == "detecting") {
        if (DiscardIncompleteDetections(c, doc->id)) {
          SetDocumentStatus(c, doc->id, "uploaded");
          BumpRevision(c, doc->id);
        } else {
          SetDocumentStatus(c, doc->id, st.previous_status);
        }
      }
      s.runs.End(st.document_id, st.ticket.run_id);
    }
    return 0;
  });
}

// Streams the stages of one run. Answers false only when the client went
// away: a run that was superseded or could not store its findings ends with
// an `error` event and a response that finishes like any other.
bool StreamRun(Services& s, RunState& st, httplib::DataSink& sink) {
  const auto started = std::chrono::steady_clock::now();
  SseWriter writer([&sink](std::string_view frame) { return sink.write(frame.data(), frame.size()); });
  DetectionEventStream events(writer, st.document_id, st.ticket.run_id);

  bool client_gone = false;
  // Answers whether the run goes on: not once the client went away or the
  // run was superseded (the latter after telling the client).
  const auto send = [&](std::string_view name, Json fields) {
    s.switches.PauseBeforeEvent();
    if (st.ticket.superseded->load()) {
      st.finished = true;  // the newer run owns the document now
      client_gone = !events.Send("error", Json{{"message", "Detection was restarted; this run was stopped."}});
      return false;
    }
    client_gone = !events.Send(name, std::move(fields));
    return !client_gone;
  };
  // Announces a stage before its work, so the client sees it begin, then
  // streams its findings in batches.
  const auto run_stage = [&](const char* stage, const char* key, const char* message,
                             const auto& work, const char* done_key, const char* done_message,
                             std::vector<Detection>& found) {
    if (!send("stage_start", Json{{"stage", stage}, {"message_key", key}, {"message", message}})) {
      return false;
    }
    found = work();
    for (size_t i = 0; i < found.size(); i += kBatchSize) {
      Json batch = Json::array();
      for (size_t k = i; k < std::min(found.size(), i + kBatchSize); ++k) {
        batch.push_back(DetectionJson(found[k]));
      }
      if (!send("detections_batch", Json{{"stage", stage}, {"detections", std::move(batch)}})) {
        return false;
      }
    }
    return send("stage_complete", Json{{"stage", stage},
                                       {"message_key", done_key},
                                       {"message", done_message},
                                       {"detections_found", found.size()}});
  };

  std::vector<Detection> all, names;
  std::optional<DetectionRun> run;
  if (!run_stage("patterns", "patterns_start", "Scanning for structured data…",
                 [&] {
                   run.emplace(st.text, st.rules);
                   return run->PatternStage();
                 },
                 "patterns_complete", "Precision scan complete.", all)) {
    return !client_gone;
  }
  if (!run_stage("ner", "ner_start", "Analyzing the language for personal references…",
                 [&] { return run->NameStage(); }, "ner_complete", "Semantic analysis complete.",
                 names)) {
    return !client_gone;
  }
  all.insert(all.end(), std::make_move_iterator(names.begin()),
             std::make_move_iterator(names.end()));
  std::sort(all.begin(), all.end(), [](const Detection& a, const Detection& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });

  if (s.switches.drop_before_complete()) {
    // Ends the stream without `complete`, as a failing backend would.
    ReleaseRun(s, st);
    return true;
  }

  const Json quality{{"warnings", Json::array()},
                     {"rule_budget_exhausted", run->rule_budget_exhausted()},
                     {"unresolved_surfaces", Json::array()}};
  // The findings are stored and the run unregistered before `complete`
  // goes out, so a client that reacts to it finds both done.
  bool stored = false;
  const char* failure = "The document changed while it was being detected.";
  // The last turn records the run: the log's proof is known before any turn
  // takes the lock, as LoggedTransaction knows it.
  static_cast<void>(s.db->log_proofs().Know());
  try {
    stored = ReplaceDetectionsInTurns(
        *s.db, st.document_id, all,
        [&](Connection& c) {
          if (!s.runs.IsCurrent(st.document_id, st.ticket.run_id)) return false;
          auto doc = FindDocument(c, st.document_id);
          return doc && doc->status != "purged";
        },
        [&](Connection& c) {
          FinishDetection(c, st.document_id, st.inputs, quality);
          RecordRuleHits(c, run->rule_hits());
          const ProofReadBeforeLock read(c);
          auto logged = AppendLogEntry(c, "detection_completed",
                                       {.project_id = FindDocument(c, st.document_id)->project_id,
                                        .document_id = st.document_id},
                                       {{"detections", all.size()}});
          // Findings that cannot be recorded are not stored: the last turn
          // is rolled back, and the run ends as one that could not store.
          if (!logged.ok()) throw DatabaseError(logged.error().detail);
          s.runs.End(st.document_id, st.ticket.run_id);
        });
    if (!stored) ReleaseRun(s, st);
  } catch (const DatabaseError& e) {
    // The response's end releases the run once more.
    std::fprintf(stderr, "ERROR: storing the findings failed: %s\n", e.what());
    failure = "The findings could not be stored.";
  }
  if (!stored) {
    send("error", Json{{"message", failure}});
    return !client_gone;
  }
  st.finished = true;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  send("complete", Json{{"total_detections", all.size()}, {"duration_ms", elapsed.count()}});
  return !client_gone;
}

void StartDetection(Services& s, const ApiRequest& req, httplib::Response& res) {
  const bool force = req.query("force") == "true";
  if (!force && s.switches.TakeConflictOnce()) {
    WriteError(res, Conflict("DETECTION_IN_PROGRESS", "A detection run is already active."));
    return;
  }
  auto state = std::make_shared<RunState>();
  state->document_id = req.param("id");
  auto prepared = s.db->With([&](Connection& c) -> Status {
    const Document doc = TRY(RequireDocument(c, state->document_id));
    auto ticket = s.runs.Begin(doc.id, force);
    if (!ticket) {
      return Conflict("DETECTION_IN_PROGRESS",
                      "A detection run is already active for this document.");
    }
    state->ticket = *ticket;
    state->text = doc.text;
    state->previous_status = doc.status;
    state->rules = EnabledRuleSpecs(c);
    const Json settings = LoadSettings(c);
    state->inputs = Json{{"language", settings.at("detection_language")},
                         {"depth", settings.at("detection_depth")},
                         {"ruleSig", RuleSignature(c)}};
    SetDocumentStatus(c, doc.id, "detecting");
    return Ok();
  });
  if (!prepared.ok()) {
    WriteError(res, prepared.error());
    return;
  }
  res.set_header("Cache-Control", "no-cache");
  res.set_chunked_content_provider(
      "text/event-stream",
      [&s, state](size_t, httplib::DataSink& sink) {
        if (!StreamRun(s, *state, sink)) return false;
        sink.done();
        return true;
      },
      // However the response ended, a run that stored nothing is released.
      [&s, state](bool) { ReleaseRun(s, *state); });
}

ErrorOr<Json> PatchDetection(Connection& c, const std::string& doc_id, const std::string& det_id,
                             const Json& body) {
  TRY(RequireDocument(c, doc_id));
  auto found = FindDetection(c, doc_id, det_id);
  if (!found) return NotFound("DETECTION_NOT_FOUND", "Detection not found.");
  Detection d = *found;
  if (body.contains("status")) {
    const std::string status = TRY(StringMember(body, "status"));
    if (!ValidStatus(status)) return Invalid("status must be pending, confirmed or rejected");
    d.status = status;
  }
  if (body.contains("pii_type")) {
    const std::string type = TRY(StringMember(body, "pii_type"));
    if (!IsPiiType(type)) return Invalid("unknown PII type");
    const auto custom = TRY(OptionalStringMember(body, "custom_label"));
    d.pii_type = type;
    d.metadata_json.reset();
    if (custom) {
      const std::string label = CanonicalLabel(*custom);
      if (!IsValidLabel(label)) return Invalid("custom_label must be 2 to 24 letters A-Z or _");
      if (type != "OTHER") return Invalid("a custom label needs the type OTHER");
      d.metadata_json = DumpJson(Json{{"custom_label", label}});
    }
    // A finding the user reclassified is one the user has decided on.
    if (!body.contains("status")) d.status = "confirmed";
  }
  if (!body.contains("status") && !body.contains("pii_type")) {
    return Invalid("send status, or pii_type with an optional custom_label");
  }
  UpdateDetection(c, doc_id, d);
  BumpRevision(c, doc_id);
  return DetectionJson(d);
}

// Whether a mark names the entity of a finding already held: the same value,
// or for a person the final names of a held full name (the surname alone in
// a salutation after the full name in the address).
bool NamesSameEntity(const std::string& type, const std::string& held, const std::string& mark) {
  const std::string held_key = NormalizeSurface(held);
  const std::string mark_key = NormalizeSurface(mark);
  if (held_key == mark_key) return true;
  return type == "PERSON" && held_key.size() > mark_key.size() && held_key.ends_with(" " + mark_key);
}

ErrorOr<Json> CreateManualDetection(Connection& c, const std::string& doc_id, const Json& body) {
  const Document doc = TRY(RequireDocument(c, doc_id));
  const double start = TRY(NumberMember(body, "start"));
  const double end = TRY(NumberMember(body, "end"));
  const std::string type = TRY(StringMember(body, "pii_type"));
  const auto custom = TRY(OptionalStringMember(body, "custom_label"));
  if (!IsPiiType(type)) return Invalid("unknown PII type");
  const Utf16Index index(doc.text);
  if (start < 0 || end <= start || start != static_cast<int64_t>(start) ||
      end != static_cast<int64_t>(end)) {
    return Invalid("start and end must be whole offsets with start before end");
  }
  const auto b = index.ToByte(static_cast<size_t>(start));
  const auto e = index.ToByte(static_cast<size_t>(end));
  if (!b || !e) return Invalid("start and end must lie on characters of the text");
  Detection d;
  d.id = NewUuid();
  d.start = static_cast<int64_t>(start);
  d.end = static_cast<int64_t>(end);
  // The document's own characters; the selection text a view reports may
  // differ in line ends.
  d.text = doc.text.substr(*b, *e - *b);
  d.pii_type = type;
  d.confidence = 1.0;
  d.source = "manual";
  d.status = "confirmed";
  if (custom) {
    const std::string label = CanonicalLabel(*custom);
    if (!IsValidLabel(label)) return Invalid("custom_label must be 2 to 24 letters A-Z or _");
    d.pii_type = "OTHER";
    d.metadata_json = DumpJson(Json{{"custom_label", label}});
  }
  for (const Detection& other : ListDetections(c, doc_id)) {
    if (other.pii_type == d.pii_type && other.cluster_id && NamesSameEntity(d.pii_type, other.text, d.text)) {
      d.cluster_id = other.cluster_id;
      break;
    }
  }
  if (!d.cluster_id) d.cluster_id = NewUuid();
  InsertDetection(c, doc_id, d);
  BumpRevision(c, doc_id);
  return DetectionJson(d);
}

ErrorOr<Json> BulkUpdate(Connection& c, const std::string& doc_id, const Json& body) {
  TRY(RequireDocument(c, doc_id));
  const std::string action = TRY(StringMember(body, "action"));
  int64_t updated;
  if (action == "confirm_all") {
    updated = SetStatuses(c, doc_id, "pending", "confirmed", -1);
  } else if (action == "confirm_high_confidence") {
    const double threshold = TRY(ThresholdMember(body, "confidence_threshold"));
    updated = SetStatuses(c, doc_id, "pending", "confirmed", threshold);
  } else if (action == "reset_all") {
    updated = SetStatuses(c, doc_id, "", "pending", -1);
  } else {
    return Invalid("action must be confirm_all, confirm_high_confidence or reset_all");
  }
  if (updated > 0) BumpRevision(c, doc_id);
  return Json{{"updated_count", updated}};
}

}  // namespace

void RegisterDetectionRoutes(Router& r, Services& s) {
  r.Raw("POST", "/api/documents/{id}/detect",
        [&s](const ApiRequest& req, httplib::Response& res) { StartDetection(s, req, res); });

  r.Get("/api/documents/{id}/detections", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    return s.db->With([&](Connection& c) -> ErrorOr<Json> {
      TRY(RequireDocument(c, req.param("id")));
      Json list = Json::array();
      for (const Detection& d : ListDetections(c, req.param("id"))) list.push_back(DetectionJson(d));
      return list;
    });
  });

  r.Patch("/api/documents/{id}/detections/{detection}", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    const Json body = TRY(req.JsonObject());
    return s.db->Transaction([&](Connection& c) {
      return PatchDetection(c, req.param("id"), req.param("detection"), body);
    });
  });

  r.Post("/api/documents/{id}/detections", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    const Json body = TRY(req.JsonObject());
    return s.db->Transaction(
        [&](Connection& c) { return CreateManualDetection(c, req.param("id"), body); });
  });

  r.Post("/api/documents/{id}/detections/bulk-update", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    const Json body = TRY(req.JsonObject());
    return s.db->Transaction([&](Connection& c) { return BulkUpdate(c, req.param("id"), body); });
  });

  // A birth date next to place or organization details can point to a person
  // even after the direct identifiers are gone.
  r.Get("/api/documents/{id}/residual-risk", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    return s.db->With([&](Connection& c) -> ErrorOr<Json> {
      TRY(RequireDocument(c, req.param("id")));
      bool date = false, context = false;
      for (const Detection& d : ListDetections(c, req.param("id"))) {
        if (d.status == "rejected") continue;
        date = date || d.pii_type == "DATE";
        context = context || d.pii_type == "ADDRESS" || d.pii_type == "LOCATION" ||
                  d.pii_type == "ORGANIZATION";
      }
      return Json{{"flagged", date && context}};
    });
  });
}

}  // namespace devbackend

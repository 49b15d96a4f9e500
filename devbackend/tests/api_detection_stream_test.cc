// The detection event stream and the model download stream over HTTP.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/backend_process.h"

namespace devbackend::testing {
namespace {

// No project_id is sent, so the document goes into the default project.
std::string NewDocument(const BackendProcess& b, const std::string& text) {
  const Reply r = b.Send("POST", "/api/documents/paste", Json{{"text", text}});
  EXPECT_EQ(r.status, 200) << r.body;
  return r.json()["id"];
}

// The Accept header asks for the event stream. force appends ?force=true, which the 409 test shows
// starts a run even while another is active.
Reply Detect(const BackendProcess& b, const std::string& id, bool force = false) {
  return b.PostEmpty("/api/documents/" + id + "/detect" + (force ? "?force=true" : ""),
                     {{"Accept", "text/event-stream"}});
}

// UTF-16 length of UTF-8 text, computed independently of the backend.
int64_t U16(const std::string& utf8) {
  // Adds one for each UTF-8 lead byte and two for a lead byte of 0xF0 or more, because those
  // four-byte characters take a surrogate pair in UTF-16. Continuation bytes (10xxxxxx) add
  // nothing. Example: the prefix at 268 gives 1 for ä, 2 for the emoji and 1 each for CR and LF, 5
  // in all.
  int64_t n = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) != 0x80) n += c >= 0xF0 ? 2 : 1;
  }
  return n;
}

// Detection offsets are UTF-16 positions. A two-byte character, a four-byte emoji and CRLF pairs
// before a match move it by 1, 2 and 2 units, not by their byte counts.
TEST(DetectionStreamTest, OffsetsCountUtf16CodeUnits) {
  BackendProcess backend;
  const std::string prefix = "\xC3\xA4\xF0\x9F\x98\x80\r\n";  // ä😀 CRLF
  const std::string text = prefix + "Mail anna@example.com\r\nIBAN DE89 3704 0044 0532 0130 00";
  const std::string id = NewDocument(backend, text);
  ASSERT_EQ(Detect(backend, id).status, 200);
  const Json list = backend.Get("/api/documents/" + id + "/detections").json();
  // Exactly the email and the IBAN are expected. The dump shows what was found if the count is
  // off.
  ASSERT_EQ(list.size(), 2u) << list.dump();
  const int64_t email_start = U16(prefix + "Mail ");
  EXPECT_EQ(list[0]["pii_type"], "EMAIL");
  EXPECT_EQ(list[0]["start"], email_start);
  EXPECT_EQ(list[0]["end"], email_start + U16("anna@example.com"));
  // The IBAN starts after the second CRLF. Its end is not checked, but its text is, with the
  // spaces kept.
  const int64_t iban_start = U16(prefix + "Mail anna@example.com\r\nIBAN ");
  EXPECT_EQ(list[1]["pii_type"], "IBAN");
  EXPECT_EQ(list[1]["start"], iban_start);
  EXPECT_EQ(list[1]["text"], "DE89 3704 0044 0532 0130 00");
}

// One detection run streams its events in order. Each event carries the document id and the first
// event's run_id, and sequence numbers run 1, 2, 3 with no gap. Each of two stages opens, sends
// one batch and closes, then complete gives the total of all detections streamed.
TEST(DetectionStreamTest, FramesEventsInOrderWithOneRunAndRisingSequence) {
  BackendProcess backend;
  const std::string id = NewDocument(
      backend, "Anna Schmidt (anna@example.com, +49 30 1234567) wrote on 14.03.2024.");
  const Reply r = Detect(backend, id);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "text/event-stream");
  // Makes sure the substr at 292 does not start before the beginning of the body.
  ASSERT_GE(r.body.size(), 2u);
  EXPECT_EQ(r.body.substr(r.body.size() - 2), "\n\n") << "the last event ends with a blank line";

  const auto events = ParseSse(r.body);
  std::vector<std::string> names;
  int64_t streamed = 0;
  for (size_t i = 0; i < events.size(); ++i) {
    const Json& d = events[i].data;
    names.push_back(events[i].event);
    EXPECT_EQ(d["document_id"], id);
    EXPECT_EQ(d["run_id"], events[0].data["run_id"]);
    // i counts from 0, so event number n must carry sequence n, that is, i + 1.
    EXPECT_EQ(d["sequence"], static_cast<int64_t>(i) + 1);
    // Only batches carry detections. Their sum must match complete's total and the number of
    // stored detections.
    if (events[i].event == "detections_batch") streamed += d["detections"].size();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"stage_start", "detections_batch", "stage_complete",
                                             "stage_start", "detections_batch", "stage_complete",
                                             "complete"}));
  const Json complete = events.back().data;
  EXPECT_EQ(complete["total_detections"], streamed);
  EXPECT_TRUE(complete["duration_ms"].is_number());

  const Json doc = backend.Get("/api/documents/" + id).json();
  EXPECT_EQ(doc["status"], "detected");
  // No rules exist here, so the rule signature is empty. The rules test shows it becomes the
  // sorted rule ids joined by commas once rules exist.
  EXPECT_EQ(doc["detection_inputs"],
            (Json{{"language", "both"}, {"depth", "thorough"}, {"ruleSig", ""}}));
  EXPECT_EQ(doc["quality"]["rule_budget_exhausted"], false);
  EXPECT_EQ(doc["quality"]["unresolved_surfaces"], Json::array());
  EXPECT_EQ(backend.Get("/api/documents/" + id + "/detections").json().size(),
            static_cast<size_t>(streamed));
}

// While one run is streaming, a second plain request gets 409. A forced request replaces the first
// run, and the first response ends with an error event and still has status 200.
TEST(DetectionStreamTest, ASecondRunGets409UntilForcedAndTheFirstRunStops) {
  // A 150 ms delay between events keeps the first run alive long enough for the two requests that
  // follow.
  BackendProcess backend(LaunchOptions().Args({"--test-switches", R"({"event_delay_ms": 150})"}));
  const std::string id = NewDocument(backend, "Anna Schmidt, anna@example.com");

  // mu guards first_event and first_body, which the reader thread writes and the test thread waits
  // on.
  std::mutex mu;
  std::condition_variable cv;
  bool first_event = false;
  std::string first_body;
  int first_status = 0;
  std::thread first([&] {
    // The callback returns true to keep reading, and adds each chunk to first_body under the lock.
    first_status = backend.Stream("/api/documents/" + id + "/detect", [&](std::string_view data) {
      std::lock_guard<std::mutex> lock(mu);
      first_body.append(data);
      first_event = true;
      cv.notify_all();
      return true;
    });
    // Also set once the stream has returned, so the wait at 345 cannot block for ever if the
    // stream ended or failed before any chunk arrived.
    std::lock_guard<std::mutex> lock(mu);
    first_event = true;
    cv.notify_all();
  });
  {
    std::unique_lock<std::mutex> lock(mu);
    // Waits until the first run has sent something, so the request at 348 meets a run that is
    // registered.
    cv.wait(lock, [&] { return first_event; });
  }

  const Reply conflict = Detect(backend, id);
  EXPECT_EQ(conflict.status, 409);
  EXPECT_EQ(conflict.json()["error_code"], "DETECTION_IN_PROGRESS");

  const Reply forced = Detect(backend, id, true);
  EXPECT_EQ(forced.status, 200);
  EXPECT_EQ(ParseSse(forced.body).back().event, "complete");
  // Joined before first_status and first_body are read, so no lock is needed after this point.
  first.join();
  // The first run's response ends properly, after its error event, rather
  // than being cut off mid-transfer (which the client reports as a failure).
  EXPECT_EQ(first_status, 200);
  const auto first_events = ParseSse(first_body);
  ASSERT_FALSE(first_events.empty());
  EXPECT_EQ(first_events.back().event, "error") << first_body;
  EXPECT_EQ(first_events.back().data["message"], "Detection was restarted; this run was stopped.");
  // The error event belongs to the first run and not to the forced run that replaced it.
  EXPECT_NE(first_events.back().data["run_id"], ParseSse(forced.body).front().data["run_id"]);
  // What the document keeps is the forced run's result.
  EXPECT_EQ(backend.Get("/api/documents/" + id).json()["status"], "detected");
}

// A client that closes the stream partway through leaves the document uploaded, with no detections
// and no run still registered.
TEST(DetectionStreamTest, AClientThatLeavesEndsTheRunWithoutKeepingIt) {
  // A 50 ms delay between events gives the server a next event at which it notices the closed
  // connection.
  BackendProcess backend(LaunchOptions().Args({"--test-switches", R"({"event_delay_ms": 50})"}));
  const std::string id = NewDocument(backend, "Anna Schmidt, anna@example.com");
  // Stop reading after the first piece: the client closes the connection.
  backend.Stream("/api/documents/" + id + "/detect", [](std::string_view) { return false; });
  // The server notices at its next event; wait for it, bounded.
  Json doc;
  // Polls at most 100 times, 20 ms apart, about 2 seconds in all, and stops as soon as the status
  // is no longer detecting.
  for (int i = 0; i < 100; ++i) {
    doc = backend.Get("/api/documents/" + id).json();
    if (doc["status"] != "detecting") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The status goes back to uploaded; no partial result is kept.
  EXPECT_EQ(doc["status"], "uploaded");
  EXPECT_TRUE(backend.Get("/api/documents/" + id + "/detections").json().empty());
  EXPECT_EQ(Detect(backend, id).status, 200) << "no run is left registered";
}

// With conflict_once, the first plain request is refused with 409, and a forced request succeeds.
// The third call shows the 409 does not come again.
TEST(DetectionStreamTest, ConflictOnceSwitchAnswers409OnceAndForceSucceeds) {
  BackendProcess backend(LaunchOptions().Args({"--test-switches", R"({"conflict_once": true})"}));
  const std::string id = NewDocument(backend, "anna@example.com");
  EXPECT_EQ(Detect(backend, id).status, 409);
  EXPECT_EQ(Detect(backend, id, true).status, 200);
  EXPECT_EQ(Detect(backend, id).status, 200);
}

// With drop_before_complete, the stream sends events but never complete. The run then counts as
// unfinished, and nothing from it is saved.
TEST(DetectionStreamTest, DroppedStreamEndsWithoutCompleteAndKeepsNothing) {
  BackendProcess backend(LaunchOptions().Args({"--test-switches", R"({"drop_before_complete": true})"}));
  const std::string id = NewDocument(backend, "anna@example.com");
  const Reply r = Detect(backend, id);
  ASSERT_EQ(r.status, 200);
  const auto events = ParseSse(r.body);
  ASSERT_FALSE(events.empty());
  for (const auto& e : events) EXPECT_NE(e.event, "complete");
  EXPECT_EQ(backend.Get("/api/documents/" + id).json()["status"], "uploaded");
  EXPECT_TRUE(backend.Get("/api/documents/" + id + "/detections").json().empty());
}

// Even with an event-stream Accept header, a missing document gets a 404 with a JSON error code.
TEST(DetectionStreamTest, MissingDocumentIsAJsonError) {
  BackendProcess backend;
  const Reply r = Detect(backend, "nope");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.json()["error_code"], "DOCUMENT_NOT_FOUND");
}

// A never_flag term rule rejects the detection it covers and is linked to it. An always_flag regex
// rule adds its match as OTHER with a custom label. The run's rule signature lists both rule ids,
// and hits are counted on the rules.
TEST(DetectionStreamTest, RulesFlagDismissAndSignTheRun) {
  BackendProcess backend;
  const Reply never = backend.Send("POST", "/api/rules",
                                   Json{{"term", "Kanzlei Paul Weber"}, {"kind", "never_flag"},
                                        {"pii_type", nullptr}, {"case_sensitive", false},
                                        {"whole_word", true}, {"rule_type", "term"}, {"label", nullptr}});
  ASSERT_EQ(never.status, 200) << never.body;
  const Reply always = backend.Send("POST", "/api/rules",
                                    Json{{"term", "AZ-[0-9]{4}"}, {"kind", "always_flag"},
                                         {"pii_type", nullptr}, {"case_sensitive", true},
                                         {"whole_word", true}, {"rule_type", "regex"},
                                         {"label", "aktenzeichen"}});
  ASSERT_EQ(always.status, 200) << always.body;
  // The label comes back in upper case.
  EXPECT_EQ(always.json()["label"], "AKTENZEICHEN");

  const std::string id = NewDocument(backend, "Herr Weber von der Kanzlei Paul Weber, Akte AZ-2024.");
  ASSERT_EQ(Detect(backend, id).status, 200);
  const Json list = backend.Get("/api/documents/" + id + "/detections").json();
  // Three detections in order of position. The lone surname outside the rule's term stays pending.
  // The name inside the never_flag term is rejected and linked to that rule. The regex match is
  // added by the rule.
  ASSERT_EQ(list.size(), 3u) << list.dump();
  EXPECT_EQ(list[0]["text"], "Weber");
  EXPECT_EQ(list[0]["status"], "pending");
  EXPECT_EQ(list[1]["text"], "Paul Weber");
  EXPECT_EQ(list[1]["status"], "rejected");
  EXPECT_EQ(list[1]["rule_id"], never.json()["id"]);
  EXPECT_EQ(list[2]["text"], "AZ-2024");
  EXPECT_EQ(list[2]["pii_type"], "OTHER");
  EXPECT_EQ(list[2]["source"], "rule");
  // metadata_json is a JSON string, so it must be parsed before custom_label can be read.
  EXPECT_EQ(Json::parse(list[2]["metadata_json"].get<std::string>())["custom_label"], "AKTENZEICHEN");

  std::vector<std::string> ids = {never.json()["id"], always.json()["id"]};
  // The signature is the two ids sorted and joined with a comma, whatever order the rules were
  // created in.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(backend.Get("/api/documents/" + id).json()["detection_inputs"]["ruleSig"],
            ids[0] + "," + ids[1]);
  const Json rules = backend.Get("/api/rules").json()["rules"];
  EXPECT_EQ(rules[0]["hit_count"], 1);
  EXPECT_TRUE(rules[0]["last_hit_at"].is_string());
}

// With models_missing, the status shows a download size above zero and no model downloaded. The
// download stream starts with progress that carries total_bytes and ends with complete and zero
// failures. Afterwards every model is present and nothing is left to download.
TEST(ModelStreamTest, MissingModelsDownloadAndThenReadAsPresent) {
  BackendProcess backend(LaunchOptions().Args({"--test-switches", R"({"models_missing": true})"}));
  const Json before = backend.Get("/api/models/status").json();
  EXPECT_GT(before["total_download_mb"].get<double>(), 0);
  for (const auto& [name, m] : before["models"].items()) EXPECT_EQ(m["downloaded"], false) << name;

  const Reply r = backend.PostEmpty("/api/models/download", {{"Accept", "text/event-stream"}});
  ASSERT_EQ(r.status, 200);
  const auto events = ParseSse(r.body);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().event, "complete");
  EXPECT_EQ(events.back().data["failed"], 0);
  EXPECT_EQ(events[0].event, "model_progress");
  EXPECT_TRUE(events[0].data["total_bytes"].is_number());

  const Json after = backend.Get("/api/models/status").json();
  for (const auto& [name, m] : after["models"].items()) EXPECT_EQ(m["downloaded"], true) << name;
  EXPECT_EQ(after["total_download_mb"], 0);
}

}  // namespace
}  // namespace devbackend::testing

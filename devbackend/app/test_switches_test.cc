/*
 * Exercises TestSwitches directly: the off state of a fresh object, method and pattern matching
 * with count-down, one-shot conflicts, all-or-nothing patches, the hold on stream events across
 * two threads, completion of restore warnings, and switching off with null.
 */
#include "app/test_switches.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace devbackend {
namespace {

TEST(TestSwitchesTest, OffUntilSet) {
  TestSwitches s;
  EXPECT_EQ(s.event_delay_ms(), 0);
  EXPECT_EQ(s.file_delay_ms(), 0);
  EXPECT_FALSE(s.TakeConflictOnce());
  EXPECT_FALSE(s.drop_before_complete());
  EXPECT_FALSE(s.models_missing());
  EXPECT_FALSE(s.TakeForcedError("GET", "/api/projects"));
  EXPECT_FALSE(s.UploadRefusal("a.txt"));
  EXPECT_FALSE(s.unverified_surfaces());
}

TEST(TestSwitchesTest, ForcedErrorsMatchMethodAndPathAndCountDown) {
  TestSwitches s;
  ASSERT_TRUE(s.Apply(Json::parse(R"({"force_error": {"method": "POST",
      "path": "/api/documents/[^/]+/anonymize", "status": 409,
      "error_code": "ANONYMIZATION_STALE", "times": 2}})")).ok());
  // The method differs, so there is no error and no count is spent.
  EXPECT_FALSE(s.TakeForcedError("GET", "/api/documents/x/anonymize"));
  // The path only starts with a match, and FullMatch needs the whole path to match.
  EXPECT_FALSE(s.TakeForcedError("POST", "/api/documents/x/anonymize/more"));
  for (int i = 0; i < 2; ++i) {
    auto e = s.TakeForcedError("POST", "/api/documents/x/anonymize");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->status, 409);
    EXPECT_EQ(e->code, "ANONYMIZATION_STALE");
  }
  // times 2 is used up and the switch is cleared, so the third matching request passes.
  EXPECT_FALSE(s.TakeForcedError("POST", "/api/documents/x/anonymize"));
}

TEST(TestSwitchesTest, ConflictOnceFiresOnce) {
  TestSwitches s;
  ASSERT_TRUE(s.Apply(Json{{"conflict_once", true}}).ok());
  EXPECT_TRUE(s.TakeConflictOnce());
  EXPECT_FALSE(s.TakeConflictOnce());
}

TEST(TestSwitchesTest, ABadPatchChangesNothing) {
  TestSwitches s;
  // The valid delay is not committed because the unknown member fails the whole patch.
  EXPECT_FALSE(s.Apply(Json{{"event_delay_ms", 5}, {"nonsense", true}}).ok());
  EXPECT_EQ(s.event_delay_ms(), 0);
  // Each patch breaks one rule: a delay out of range, a negative or non-integer hold, force_error
  // without a path, a pattern RE2 cannot compile, a non-error status, text instead of a list, a
  // warning without a code, params that are not an object, and a warning that is neither text nor
  // object.
  for (const char* bad : {R"({"event_delay_ms": -1})", R"({"file_delay_ms": 60001})",
                          R"({"hold_after_events": -1})", R"({"hold_after_events": true})",
                          R"({"force_error": {"status": 500}})",
                          R"({"force_error": {"path": "("}})",
                          R"({"refuse_upload": {"filename": "a", "status": 200}})",
                          R"({"unverified_surfaces": "body"})",
                          R"({"restore_warnings": [{"message": "no code"}]})",
                          R"({"restore_warnings": [{"code": "X", "params": ["a"]}]})",
                          R"({"restore_warnings": [7]})"}) {
    EXPECT_FALSE(s.Apply(Json::parse(bad)).ok()) << bad;
  }
}

TEST(TestSwitchesTest, HeldEventsWaitUntilTheSwitchIsOff) {
  TestSwitches s;
  ASSERT_TRUE(s.Apply(Json{{"hold_after_events", 1}}).ok());
  s.PauseBeforeEvent();  // the one event still allowed
  // Passing spent the one allowed event, leaving the budget at 0.
  EXPECT_EQ(s.Snapshot()["hold_after_events"], 0);
  std::atomic<bool> passed{false};
  std::thread stream([&] {
    s.PauseBeforeEvent();
    passed = true;
  });
  while (s.Snapshot()["events_held"] != 1) std::this_thread::yield();
  EXPECT_FALSE(passed);
  // Switching the hold off notifies the waiter, whose predicate now holds because
  // hold_after_events is empty.
  ASSERT_TRUE(s.Apply(Json{{"hold_after_events", nullptr}}).ok());
  stream.join();
  EXPECT_TRUE(passed);
  EXPECT_EQ(s.Snapshot()["events_held"], 0);
  EXPECT_EQ(s.Snapshot()["hold_after_events"], nullptr);
}

TEST(TestSwitchesTest, RestoreWarningsAreCodesOrWholeWarnings) {
  TestSwitches s;
  ASSERT_TRUE(s.Apply(Json::parse(R"({"restore_warnings": ["OCR_APPLIED",
      {"code": "EMAIL_ATTACHMENT_UNREADABLE", "params": {"names": "a.pdf"}},
      {"code": "NEW_NOTE", "message": "Something new."}]})")).ok());
  // Bare codes and partial objects are completed in list order, and a given message or params is
  // kept as is.
  EXPECT_EQ(s.restore_warnings(),
            (std::vector<Json>{
                Json::parse(R"({"code": "OCR_APPLIED", "message": "OCR_APPLIED", "params": {}})"),
                Json::parse(R"({"code": "EMAIL_ATTACHMENT_UNREADABLE",
                    "message": "EMAIL_ATTACHMENT_UNREADABLE", "params": {"names": "a.pdf"}})"),
                Json::parse(R"({"code": "NEW_NOTE", "message": "Something new.", "params": {}})")}));
  ASSERT_TRUE(s.Apply(Json{{"restore_warnings", nullptr}}).ok());
  EXPECT_TRUE(s.restore_warnings().empty());
}

TEST(TestSwitchesTest, NullSwitchesOff) {
  TestSwitches s;
  ASSERT_TRUE(s.Apply(Json::parse(R"({"refuse_upload": {"filename": "secret.txt"},
      "unverified_surfaces": ["footer"], "event_delay_ms": 20, "file_delay_ms": 20})")).ok());
  auto refusal = s.UploadRefusal("secret.txt");
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->code, "PASSWORD_PROTECTED");
  EXPECT_EQ(refusal->status, 422);
  // Null switches each member off in one patch: no refusal, no surfaces, and both delays back to
  // 0.
  ASSERT_TRUE(s.Apply(Json::parse(
      R"({"refuse_upload": null, "unverified_surfaces": null, "event_delay_ms": null,
          "file_delay_ms": null})")).ok());
  EXPECT_FALSE(s.UploadRefusal("secret.txt"));
  EXPECT_FALSE(s.unverified_surfaces());
  EXPECT_EQ(s.event_delay_ms(), 0);
  EXPECT_EQ(s.file_delay_ms(), 0);
}

}  // namespace
}  // namespace devbackend

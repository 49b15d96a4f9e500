/*
 * Checks SSE framing and detection-event stamping through an in-memory sink that records each
 * write.
 */
#include "http/sse_writer.h"

#include <gtest/gtest.h>

namespace devbackend {
namespace {

TEST(SseWriterTest, FramesEndWithABlankLineAndKeepDataOnOneLine) {
  EXPECT_EQ(SseFrame("complete", Json{{"a", "line\nbreak"}}),
            "event: complete\ndata: {\"a\":\"line\\nbreak\"}\n\n");
}

TEST(SseWriterTest, DetectionEventsCarryIdsAndIncreasingSequence) {
  std::vector<std::string> writes;
  SseWriter writer([&](std::string_view frame) {
    writes.emplace_back(frame);
    return true;
  });
  DetectionEventStream stream(writer, "doc-1", "run-1");
  ASSERT_TRUE(stream.Send("stage_start", Json{{"stage", "patterns"}}));
  ASSERT_TRUE(stream.Send("complete", Json{{"total_detections", 0}}));
  ASSERT_EQ(writes.size(), 2u) << "one write per event";
  for (size_t i = 0; i < writes.size(); ++i) {
    const std::string& frame = writes[i];
    const size_t data = frame.find("data: ");
    // The JSON starts six bytes after "data: ", and subtracting 8 also drops the closing "\n\n".
    const Json j = Json::parse(frame.substr(data + 6, frame.size() - data - 8));
    EXPECT_EQ(j["document_id"], "doc-1");
    EXPECT_EQ(j["run_id"], "run-1");
    EXPECT_EQ(j["sequence"], i + 1);
  }
  EXPECT_EQ(stream.last_sequence(), 2);
}

TEST(SseWriterTest, ReportsAClientThatWentAway) {
  // A sink returning false stands for a client that left; Send passes that false through.
  SseWriter writer([](std::string_view) { return false; });
  DetectionEventStream stream(writer, "d", "r");
  EXPECT_FALSE(stream.Send("stage_start", Json::object()));
}

}  // namespace
}  // namespace devbackend

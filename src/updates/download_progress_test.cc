#include "updates/download_progress.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavrin {
namespace {

// The bytes at which a download of `size` in pieces of `piece` reports.
std::vector<std::string> events_for(uint64_t size, uint64_t piece, bool announced) {
  DownloadProgress progress;
  std::vector<std::string> events;
  for (uint64_t offset = 0; offset < size; offset += piece) {
    auto payload = progress.on_piece(std::min(piece, size - offset), announced ? std::optional(size) : std::nullopt);
    if (payload) events.push_back(payload->dump());
  }
  return events;
}

TEST(DownloadProgressTest, ReportsEveryFullStepAndTheEnd) {
  using Events = std::vector<std::string>;
  EXPECT_EQ(events_for(2621440, 65536, true),
            (Events{R"({"downloaded":1048576,"total":2621440})", R"({"downloaded":2097152,"total":2621440})",
                    R"({"downloaded":2621440,"total":2621440})"}));
  // Without a total, what follows the last full step goes unreported.
  EXPECT_EQ(events_for(2621440, 65536, false),
            (Events{R"({"downloaded":1048576,"total":null})", R"({"downloaded":2097152,"total":null})"}));
  // Smaller than a step: one event, at the end.
  EXPECT_EQ(events_for(300000, 65536, true), (Events{R"({"downloaded":300000,"total":300000})"}));
  EXPECT_EQ(events_for(300000, 65536, false), Events{});
  // Pieces that straddle a step report where they end, and the next step
  // counts from there.
  EXPECT_EQ(events_for(2500000, 700000, false),
            (Events{R"({"downloaded":1400000,"total":null})", R"({"downloaded":2500000,"total":null})"}));
}

TEST(DownloadProgressTest, ATotalThatIsNeverReachedExactlyGivesNoEndEvent) {
  DownloadProgress progress;
  EXPECT_FALSE(progress.on_piece(10, 15));
  EXPECT_FALSE(progress.on_piece(10, 15));  // 20: past the total, not equal
  auto exact = DownloadProgress().on_piece(15, 15);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->dump(), R"({"downloaded":15,"total":15})");
}

}  // namespace
}  // namespace tavrin

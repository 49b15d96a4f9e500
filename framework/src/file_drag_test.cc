/*
 * Drives FileDragTracker through the sequences of drag signals the toolkit delivers and checks
 * each answered step: whether it is taken, whether the list is asked for, and which event and
 * payload the page gets. Two global addresses serve as drag identities, and each test starts from
 * a fresh tracker.
 */
#include "file_drag.h"

#include <gtest/gtest.h>

namespace webframe::detail {
namespace {

// Only the addresses matter: they give two distinct drag identities.
int g_drag, g_other_drag;
const void* const kDrag = &g_drag;
const void* const kOtherDrag = &g_other_drag;

// "-" marks a step with no event for the page.
std::string event_of(const DragStep& step) { return step.event.value_or("-"); }

TEST(FileDragTest, FollowsAFileDragFromEnterToLeave) {
  FileDragTracker tracker;
  // The first motion of a new drag asks for its list and holds the drag, with nothing for the page
  // yet.
  DragStep first = tracker.motion(kDrag, true, {1, 2});
  EXPECT_TRUE(first.take);
  EXPECT_TRUE(first.request_uris);
  EXPECT_FALSE(first.event);
  // Held while the list is on its way.
  DragStep waiting = tracker.motion(kDrag, true, {3, 4});
  EXPECT_TRUE(waiting.take);
  EXPECT_FALSE(waiting.request_uris);

  // The web link is skipped and the file URL decoded; the position is the latest motion's, {3,4},
  // not the first.
  DragStep enter = tracker.uris(kDrag, {"file:///home/u/a%20b.pdf", "https://example.com/x"});
  EXPECT_TRUE(enter.take);
  EXPECT_EQ(event_of(enter), "webframe://drag-enter");
  EXPECT_EQ(enter.payload, (Json{{"paths", {"/home/u/a b.pdf"}}, {"position", {{"x", 3}, {"y", 4}}}}));
  EXPECT_TRUE(enter.dropped.empty());

  DragStep over = tracker.motion(kDrag, true, {5, 6});
  EXPECT_EQ(event_of(over), "webframe://drag-over");
  EXPECT_EQ(over.payload, (Json{{"position", {{"x", 5}, {"y", 6}}}}));

  // The leave is taken but produces nothing yet; "leave" comes from the settled leave.
  EXPECT_TRUE(tracker.leave(kDrag).take);
  DragStep leave = tracker.settle_leave(kDrag);
  EXPECT_EQ(event_of(leave), "webframe://drag-leave");
  EXPECT_EQ(leave.payload, Json(nullptr));

  // Back in: the list is asked for again and the page hears "enter" again.
  DragStep back = tracker.motion(kDrag, true, {7, 8});
  // Leaving reset the phase to Left, and with no request pending the tracker asks again.
  EXPECT_TRUE(back.request_uris);
  EXPECT_EQ(event_of(tracker.uris(kDrag, {"file:///home/u/a.pdf"})), "webframe://drag-enter");
}

// The toolkit sends a leave right before every drop, so the page must not hear "leave" for a drag
// that ends in a drop.
TEST(FileDragTest, DropsFilesAfterTheLeaveThatPrecedesEveryDrop) {
  FileDragTracker tracker;
  (void)tracker.motion(kDrag, true, {1, 1});
  (void)tracker.uris(kDrag, {"file:///tmp/a.pdf", "file:///tmp/%FF.txt"});
  EXPECT_TRUE(tracker.leave(kDrag).take);
  DragStep drop = tracker.drop(kDrag, {9, 9});
  EXPECT_TRUE(drop.take);
  // The first list was already answered, so the drop asks for a fresh one.
  EXPECT_TRUE(drop.request_uris);
  // The deferred leave finds a drop under way: no "leave".
  EXPECT_FALSE(tracker.settle_leave(kDrag).event);

  // The %FF byte is not UTF-8: the page gets U+FFFD in its text while the plugins get the raw byte
  // in the path.
  DragStep dropped = tracker.uris(kDrag, {"file:///tmp/a.pdf", "file:///tmp/%FF.txt"});
  EXPECT_EQ(event_of(dropped), "webframe://drag-drop");
  EXPECT_EQ(dropped.payload,
            (Json{{"paths", {"/tmp/a.pdf", "/tmp/\uFFFD.txt"}}, {"position", {{"x", 9}, {"y", 9}}}}));
  EXPECT_EQ(dropped.dropped,
            (std::vector<std::filesystem::path>{"/tmp/a.pdf", std::filesystem::path("/tmp/\xFF.txt")}));
  EXPECT_EQ(dropped.finish, true);
  // A finished drop forgets the drag.
  EXPECT_EQ(tracker.current(), nullptr);
}

TEST(FileDragTest, DropBeforeTheListArrivedWaitsForIt) {
  FileDragTracker tracker;
  (void)tracker.motion(kDrag, true, {1, 1});
  DragStep drop = tracker.drop(kDrag, {2, 2});
  EXPECT_TRUE(drop.take);
  // The list requested by the first motion is still pending, so the drop waits for it.
  EXPECT_FALSE(drop.request_uris);  // the first request still stands
  DragStep dropped = tracker.uris(kDrag, {"file:///tmp/a.pdf"});
  EXPECT_EQ(event_of(dropped), "webframe://drag-drop");
  EXPECT_EQ(dropped.finish, true);

  (void)tracker.motion(kOtherDrag, true, {1, 1});
  (void)tracker.drop(kOtherDrag, {2, 2});
  DragStep links = tracker.uris(kOtherDrag, {"https://example.com/"});
  EXPECT_FALSE(links.event);
  EXPECT_EQ(links.finish, false);
}

TEST(FileDragTest, LeavesDragsWithoutFilesToTheWebEngine) {
  FileDragTracker tracker;
  // A non-candidate drag is never taken.
  EXPECT_FALSE(tracker.motion(kDrag, false, {1, 1}).take);  // no URI list offered, or an own drag

  (void)tracker.motion(kOtherDrag, true, {1, 1});
  // A list without files makes the drag Foreign; that answer is still taken because the tracker
  // asked for it.
  DragStep probed = tracker.uris(kOtherDrag, {"https://example.com/page"});
  EXPECT_TRUE(probed.take);  // the list it asked for itself
  EXPECT_FALSE(probed.event);
  EXPECT_FALSE(tracker.motion(kOtherDrag, true, {2, 2}).take);
  // The web engine's own request for the list is its business.
  EXPECT_FALSE(tracker.uris(kOtherDrag, {"https://example.com/page"}).take);
  // Once Foreign, neither leave nor drop is taken, so the web engine handles the drop.
  EXPECT_FALSE(tracker.leave(kOtherDrag).take);
  EXPECT_FALSE(tracker.drop(kOtherDrag, {2, 2}).take);
}

}  // namespace
}  // namespace webframe::detail

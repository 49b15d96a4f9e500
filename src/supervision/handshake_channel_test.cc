/*
 * Checks the one-message channel from both ends. A message sent, with the sender dropped before
 * any wait, is still delivered, and a second send is refused. Dropping the sender ends a long wait
 * well before its timeout, a live silent sender times out, and a send after the receiver is gone
 * returns false.
 */
#include "supervision/handshake_channel.h"

#include <gtest/gtest.h>

#include <thread>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using Failure = HandshakeReceiver::Failure;

TEST(HandshakeChannelTest, MessageSentBeforeTheWaitIsKept) {
  auto channel = make_handshake_channel();
  EXPECT_TRUE(channel.sender->send({4123, "id"}));
  EXPECT_FALSE(channel.sender->send({1, "second"}));  // room for one
  channel.sender.reset();
  // A zero timeout still returns the stored message, since the predicate is checked before any
  // waiting.
  auto got = channel.receiver.receive_within(0ms);
  ASSERT_TRUE(std::holds_alternative<SidecarBoundMessage>(got));
  EXPECT_EQ(std::get<SidecarBoundMessage>(got), (SidecarBoundMessage{4123, "id"}));
}

TEST(HandshakeChannelTest, DroppedSenderEndsTheWaitAtOnce) {
  auto channel = make_handshake_channel();
  // The thread owns the only sender, so its drop after 20 ms is what ends the 60 s wait.
  std::thread reader([sender = std::move(channel.sender)]() mutable {
    std::this_thread::sleep_for(20ms);
    sender.reset();
  });
  auto start = std::chrono::steady_clock::now();
  auto got = channel.receiver.receive_within(60s);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(std::get<Failure>(got), Failure::Closed);
  EXPECT_EQ(handshake_failure_text(Failure::Closed), "channel is empty and sending half is closed");
  reader.join();
}

TEST(HandshakeChannelTest, TimesOutWhileTheSenderLives) {
  auto channel = make_handshake_channel();
  EXPECT_EQ(std::get<Failure>(channel.receiver.receive_within(30ms)), Failure::TimedOut);
  EXPECT_EQ(handshake_failure_text(Failure::TimedOut), "timed out waiting on channel");
}

TEST(HandshakeChannelTest, SendingAfterTheReceiverIsGoneDropsTheMessage) {
  // The channel, and with it the receiver, is destroyed when the lambda returns, leaving only the
  // sender.
  auto sender = [] {
    auto channel = make_handshake_channel();
    return std::move(channel.sender);
  }();
  EXPECT_FALSE(sender->send({1, "late"}));
}

}  // namespace
}  // namespace tavrin

/*
 * Implements the one-shot handshake channel as a slot shared by both ends and guarded by one
 * mutex: the sender fills the message once, the receiver takes it, and each end's destructor marks
 * its side gone. The condition variable wakes a waiting receiver on a send or on the sender's
 * destruction. The receiver's destruction only sets a flag that later sends check.
 */
#include "supervision/handshake_channel.h"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace tavrin {
namespace detail {

// Shared through shared_ptr by both ends, so it lives until the last of them is destroyed.
struct HandshakeSlot {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<SidecarBoundMessage> message;  // guarded by mutex
  bool sender_alive = true;                    // guarded by mutex
  bool receiver_alive = true;                  // guarded by mutex
};

}  // namespace detail

HandshakeSender::HandshakeSender(std::shared_ptr<detail::HandshakeSlot> slot) : slot_(std::move(slot)) {}

HandshakeSender::~HandshakeSender() {
  // A moved-from sender holds no slot and must not touch it.
  if (!slot_) return;
  std::lock_guard lock(slot_->mutex);
  slot_->sender_alive = false;
  slot_->changed.notify_all();
}

bool HandshakeSender::send(SidecarBoundMessage message) {
  std::lock_guard lock(slot_->mutex);
  // Refused when the receiver is gone or a message is already waiting, which keeps the slot to one
  // message.
  if (!slot_->receiver_alive || slot_->message) return false;
  slot_->message = std::move(message);
  slot_->changed.notify_all();
  return true;
}

HandshakeReceiver::HandshakeReceiver(std::shared_ptr<detail::HandshakeSlot> slot) : slot_(std::move(slot)) {}

HandshakeReceiver::~HandshakeReceiver() {
  if (!slot_) return;
  std::lock_guard lock(slot_->mutex);
  slot_->receiver_alive = false;
}

std::variant<SidecarBoundMessage, HandshakeReceiver::Failure> HandshakeReceiver::receive_within(
    std::chrono::milliseconds timeout) {
  std::unique_lock lock(slot_->mutex);
  // The predicate guards against spurious wakeups; settled is false only when the timeout passed
  // with neither condition true.
  bool settled = slot_->changed.wait_for(lock, timeout, [&] { return slot_->message || !slot_->sender_alive; });
  // A waiting message wins over a closed sender and is moved out, leaving the slot empty.
  if (slot_->message) return *std::exchange(slot_->message, std::nullopt);
  return settled ? Failure::Closed : Failure::TimedOut;
}

HandshakeChannel make_handshake_channel() {
  auto slot = std::make_shared<detail::HandshakeSlot>();
  return HandshakeChannel{std::make_unique<HandshakeSender>(slot), HandshakeReceiver(slot)};
}

std::string handshake_failure_text(HandshakeReceiver::Failure failure) {
  return failure == HandshakeReceiver::Failure::TimedOut ? "timed out waiting on channel"
                                                         : "channel is empty and sending half is closed";
}

}  // namespace tavrin

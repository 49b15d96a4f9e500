// A one-message channel from the backend's output reader to the launcher.
//
// The reader owns the only sender and sends at most once; dropping the sender
// closes the channel, which ends a receiver's wait at once. Sending never
// blocks.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace tavrin {

// The backend's listener handshake: where it listens and which launch it
// belongs to.
struct SidecarBoundMessage {
  uint16_t port = 0;
  std::string launch_id;
  friend bool operator==(const SidecarBoundMessage&, const SidecarBoundMessage&) = default;
};

namespace detail {
struct HandshakeSlot;
}

class HandshakeSender {
 public:
  explicit HandshakeSender(std::shared_ptr<detail::HandshakeSlot> slot);
  HandshakeSender(HandshakeSender&&) noexcept = default;
  HandshakeSender& operator=(HandshakeSender&&) noexcept = delete;
  // Closes the channel.
  ~HandshakeSender();

  // Hands `message` over; false (message dropped) when the receiver is gone.
  bool send(SidecarBoundMessage message);

 private:
  std::shared_ptr<detail::HandshakeSlot> slot_;
};

class HandshakeReceiver {
 public:
  enum class Failure { TimedOut, Closed };

  explicit HandshakeReceiver(std::shared_ptr<detail::HandshakeSlot> slot);
  HandshakeReceiver(HandshakeReceiver&&) noexcept = default;
  HandshakeReceiver& operator=(HandshakeReceiver&&) noexcept = delete;
  ~HandshakeReceiver();

  // The message, as soon as one was sent (also before the call); else why
  // none came within `timeout`: the time ran out, or the sender was dropped
  // without sending.
  std::variant<SidecarBoundMessage, Failure> receive_within(std::chrono::milliseconds timeout);

 private:
  std::shared_ptr<detail::HandshakeSlot> slot_;
};

struct HandshakeChannel {
  // Null once moved to the reader.
  std::unique_ptr<HandshakeSender> sender;
  HandshakeReceiver receiver;
};
HandshakeChannel make_handshake_channel();

// The reason texts the launcher logs for a wait that got nothing.
std::string handshake_failure_text(HandshakeReceiver::Failure failure);

}  // namespace tavrin

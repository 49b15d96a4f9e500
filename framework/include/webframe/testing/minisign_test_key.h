// A throwaway minisign key pair made at test time, to sign test updates. The
// secret half lives only in memory.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "webframe/minisign.h"

namespace webframe::testing {

class MinisignTestKey {
 public:
  // A fresh random pair.
  MinisignTestKey();

  const MinisignKeyId& key_id() const { return key_id_; }
  // The public-key file's text, and that text in base64 (as configurations
  // carry it).
  std::string public_key_file() const;
  std::string public_key_base64() const;

  // The text of a signature file for `message`.
  std::string sign(std::span<const uint8_t> message, MinisignAlgorithm algorithm = MinisignAlgorithm::Prehashed,
                   std::string_view trusted_comment = "timestamp:0\tfile:test") const;
  std::string sign(std::string_view message, MinisignAlgorithm algorithm = MinisignAlgorithm::Prehashed) const;

 private:
  MinisignKeyId key_id_{};
  std::array<uint8_t, 32> public_key_{};
  std::array<uint8_t, 64> secret_key_{};
};

// Standard base64 with padding.
std::string to_base64(std::string_view bytes);

}  // namespace webframe::testing

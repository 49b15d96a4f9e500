/*
 * Fills 16 bytes from libsodium's random source, sets the version and variant bits, and prints
 * each byte as two lower-case hex digits.
 */
#include "base/uuid.h"

#include <sodium.h>

#include <array>
#include <cstdint>

#include "webframe/panic.h"

namespace tavrin {

std::string new_uuid_v4() {
  if (sodium_init() < 0) webframe::panic("the random source is unavailable");
  std::array<uint8_t, 16> bytes;
  randombytes_buf(bytes.data(), bytes.size());
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 split the 32 digits as 8-4-4-4-12.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 0x0F]);
  }
  return text;
}

}  // namespace tavrin

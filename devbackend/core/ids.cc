/*
 * Makes random version-4 UUIDs from libsodium's random bytes, and formats the current UTC time
 * with milliseconds.
 */
#include "core/ids.h"

#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace devbackend {

std::string NewUuid() {
  // sodium_init is idempotent and thread-safe; it picks the random source.
  static const bool sodium_ready = sodium_init() >= 0;
  (void)sodium_ready;
  unsigned char b[16];
  randombytes_buf(b, sizeof b);
  // Sets the version nibble to 4 and the top variant bits to 10, as RFC 4122 requires for version
  // 4.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  // The 36 characters plus the terminating NUL.
  char out[37];
  std::snprintf(out, sizeof out,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10],
                b[11], b[12], b[13], b[14], b[15]);
  return out;
}

std::string NowIso() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  // Whole seconds come from to_time_t; the millisecond part is the remainder of the epoch
  // milliseconds.
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::time_t secs = system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char out[64];
  std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(ms));
  return out;
}

}  // namespace devbackend

/*
 * Compares two byte strings: unequal lengths answer at once, equal ones through sodium_memcmp.
 */
#include "security/same_bytes.h"

#include <sodium.h>

namespace devbackend {

bool SameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace devbackend

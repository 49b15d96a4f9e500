#include "integration_broker/token_check.h"

#include <cstddef>

namespace tavrin {
namespace {

// XORs every pair of bytes and ORs the results, with one test at the end.
// The volatile accumulator keeps the optimiser from turning the loop into an
// early-exit comparison.
bool same_bytes(std::string_view a, std::string_view b) {
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    difference = difference | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
  return difference == 0;
}

}  // namespace

bool check_integration_token(std::optional<std::string_view> presented, std::optional<std::string_view> expected) {
  if (!presented || !expected) return false;
  if (presented->size() != expected->size()) return false;
  return same_bytes(*presented, *expected);
}

}  // namespace tavrin

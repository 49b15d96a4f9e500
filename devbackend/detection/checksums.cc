/*
 * Implements the two check-digit tests over ASCII text: the IBAN mod-97 check and the Luhn check.
 * Each function rejects any character outside its small allowed set before doing any arithmetic.
 */
#include "detection/checksums.h"

#include <string>

namespace devbackend {

bool IsValidIban(std::string_view iban) {
  std::string compact;
  for (char c : iban) {
    if (c == ' ') continue;
    const bool digit = c >= '0' && c <= '9';
    const bool upper = c >= 'A' && c <= 'Z';
    if (!digit && !upper) return false;
    compact += c;
  }
  if (compact.size() < 15 || compact.size() > 34) return false;
  if (!(compact[0] >= 'A' && compact[0] <= 'Z' && compact[1] >= 'A' && compact[1] <= 'Z'))
    return false;
  if (!(compact[2] >= '0' && compact[2] <= '9' && compact[3] >= '0' && compact[3] <= '9'))
    return false;
  // The country code and check digits move to the end, so "DE89…" is checked as "…DE89".
  const std::string rearranged = compact.substr(4) + compact.substr(0, 4);
  int remainder = 0;
  // The remainder is reduced after each character, so 34 characters never overflow an int. A digit
  // shifts the remainder by one decimal place; a letter stands for 10 to 35 and shifts it by two.
  for (char c : rearranged) {
    if (c >= '0' && c <= '9') {
      remainder = (remainder * 10 + (c - '0')) % 97;
    } else {
      const int v = c - 'A' + 10;
      remainder = (remainder * 100 + v) % 97;
    }
  }
  return remainder == 1;
}

bool PassesLuhn(std::string_view number) {
  int sum = 0;
  int count = 0;
  // The walk goes from the right. Every second digit is doubled, and 9 is subtracted from results
  // above 9, so 8 becomes 16 and then 7.
  for (auto it = number.rbegin(); it != number.rend(); ++it) {
    const char c = *it;
    if (c == ' ' || c == '-') continue;
    if (c < '0' || c > '9') return false;
    int d = c - '0';
    if (count % 2 == 1) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
    ++count;
  }
  // count excludes blanks and hyphens, so the 13–19 limit applies to digits only.
  return count >= 13 && count <= 19 && sum % 10 == 0;
}

}  // namespace devbackend

// Check digits that tell real account and card numbers from look-alikes.
#pragma once

#include <string_view>

namespace devbackend {

// ISO 13616: 15 to 34 letters and digits (blanks ignored), two capital letters,
// two check digits, and the mod-97 remainder of the rearranged number is 1.
bool IsValidIban(std::string_view iban);

// The Luhn check over the digits of `number` (blanks and hyphens ignored),
// for 13 to 19 digits.
bool PassesLuhn(std::string_view number);

}  // namespace devbackend

#pragma once

#include <string>

namespace tavrin {

// A fresh random UUID of version 4 from the operating system's cryptographic
// random source, as 36 characters of lower-case hexadecimal in the hyphenated
// 8-4-4-4-12 form. Panics when the random source is unavailable.
std::string new_uuid_v4();

}  // namespace tavrin

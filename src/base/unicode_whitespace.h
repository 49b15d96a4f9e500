// Trimming by the Unicode White_Space property (not only ASCII blanks).
#pragma once

#include <string_view>

namespace tavrin {

// `text` (UTF-8) without White_Space characters at either end.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace tavrin

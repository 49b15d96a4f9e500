// Percent-decoding shared by the URL parser and the asset server.
#pragma once

#include <string>
#include <string_view>

namespace webframe::detail {

// `text` with every "%" followed by two hex digits replaced by that byte; any
// other "%" kept as it is. The result may hold any bytes, including NUL and
// invalid UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace webframe::detail

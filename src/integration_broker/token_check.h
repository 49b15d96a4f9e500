// The broker's token comparison.
#pragma once

#include <optional>
#include <string_view>

namespace tavrin {

// True when both tokens are present, equally long and equal byte for byte.
// Equal lengths are compared in time that does not depend on where the first
// difference lies, so a caller cannot guess the token byte by byte by timing
// refusals; a length difference is refused at once (the length is no secret:
// every token is a 36-character UUID).
bool check_integration_token(std::optional<std::string_view> presented, std::optional<std::string_view> expected);

}  // namespace tavrin

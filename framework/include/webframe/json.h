// The JSON value type used across the framework's interfaces.
#pragma once

#include <nlohmann/json.hpp>

namespace webframe {
using Json = nlohmann::json;
}

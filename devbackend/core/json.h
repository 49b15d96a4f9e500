// JSON for the stand-in's wire records and stored columns.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace devbackend {

using Json = nlohmann::json;

// Compact JSON text; invalid UTF-8 (which no stored text should hold) is
// replaced instead of aborting the answer.
inline std::string DumpJson(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// JSON null for an absent value.
template <typename T>
Json OrNull(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

}  // namespace devbackend

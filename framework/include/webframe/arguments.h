// Strict extraction of command arguments from an invocation's JSON object.
//
// Types are not converted: a number where text is expected fails. Every error
// names the argument and the command, for example
//   "command read_document_file: missing required argument `path`".
// A binary body fails at the first argument asked for.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webframe/invocation.h"
#include "webframe/status.h"

namespace webframe {

// Required JSON string.
ErrorOr<std::string> string_arg(const Invocation& call, std::string_view key);
// The same, without a copy, for texts of many megabytes: valid as long as a
// copy of `call` lives.
ErrorOr<std::string_view> string_view_arg(const Invocation& call, std::string_view key);
// Optional JSON string: absent when the key is missing or its value is null.
ErrorOr<std::optional<std::string>> optional_string_arg(const Invocation& call, std::string_view key);
// Required JSON boolean.
ErrorOr<bool> bool_arg(const Invocation& call, std::string_view key);
// Required JSON array whose elements are all strings.
ErrorOr<std::vector<std::string>> string_array_arg(const Invocation& call, std::string_view key);
// Required value of any JSON type.
ErrorOr<Json> json_arg(const Invocation& call, std::string_view key);

}  // namespace webframe

/*
 * Typed readers for the named arguments of a page call. Every reader looks up its key in the
 * call's JSON body through find_value, and the required ones go through required. All failures
 * share one message form, "command <name>: <problem> `<key>`". A body that is binary is reported
 * differently from an object that lacks the key.
 */
#include "webframe/arguments.h"

namespace webframe {
namespace {

// For example, command "cmd", key "n" and problem "expected a string for argument" give "command
// cmd: expected a string for argument `n`".
Error argument_error(const Invocation& call, std::string_view key, std::string_view problem) {
  return Error("command " + call.command() + ": " + std::string(problem) + " `" + std::string(key) + "`");
}

// The value under `key`, or nullptr when the body holds no such key.
// A binary body or a JSON body that is not an object holds no keys.
const Json* find_value(const Invocation& call, std::string_view key) {
  const Json* body = call.json();
  if (!body || !body->is_object()) return nullptr;
  auto it = body->find(key);
  return it == body->end() ? nullptr : &*it;
}

ErrorOr<const Json*> required(const Invocation& call, std::string_view key) {
  // A binary body fails here with its own message. A JSON body that is not an object reaches
  // find_value and reports the key as missing.
  if (!call.json()) return argument_error(call, key, "a JSON body is required for argument");
  const Json* value = find_value(call, key);
  if (!value) return argument_error(call, key, "missing required argument");
  return value;
}

}  // namespace

ErrorOr<std::string> string_arg(const Invocation& call, std::string_view key) {
  return std::string(TRY(string_view_arg(call, key)));
}

ErrorOr<std::string_view> string_view_arg(const Invocation& call, std::string_view key) {
  const Json* value = TRY(required(call, key));
  if (!value->is_string()) return argument_error(call, key, "expected a string for argument");
  // The view points into the call's JSON body, so it stays valid only while `call` is alive.
  // string_arg copies it for that reason.
  return std::string_view(value->get_ref<const std::string&>());
}

ErrorOr<std::optional<std::string>> optional_string_arg(const Invocation& call, std::string_view key) {
  // Absent and null both give an empty optional. A binary body still counts as an error, because
  // there is no object to look in.
  if (!call.json()) return argument_error(call, key, "a JSON body is required for argument");
  const Json* value = find_value(call, key);
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return argument_error(call, key, "expected a string for argument");
  return std::optional<std::string>(value->get<std::string>());
}

ErrorOr<bool> bool_arg(const Invocation& call, std::string_view key) {
  const Json* value = TRY(required(call, key));
  if (!value->is_boolean()) return argument_error(call, key, "expected a boolean for argument");
  return value->get<bool>();
}

ErrorOr<std::vector<std::string>> string_array_arg(const Invocation& call, std::string_view key) {
  const Json* value = TRY(required(call, key));
  if (!value->is_array()) return argument_error(call, key, "expected an array of strings for argument");
  std::vector<std::string> items;
  items.reserve(value->size());
  for (const Json& item : *value) {
    // A single non-string element fails the whole array, and no partial list is returned.
    if (!item.is_string()) return argument_error(call, key, "expected an array of strings for argument");
    items.push_back(item.get<std::string>());
  }
  return items;
}

ErrorOr<Json> json_arg(const Invocation& call, std::string_view key) {
  const Json* value = TRY(required(call, key));
  // Any JSON type, null included, is accepted and copied out.
  return *value;
}

}  // namespace webframe

/*
 * Reads environment variables through a lookup function: process_env reads the real environment,
 * and unicode_env keeps a value only when it is valid UTF-8.
 */
#include "base/environment.h"

#include <cstdlib>

#include "base/utf8.h"

namespace tavrin {

std::optional<std::string> process_env(const char* name) {
  // The value is copied at once, because a later change to the environment may invalidate the
  // pointer getenv returns.
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> unicode_env(const char* name, const EnvLookup& env) {
  auto value = env(name);
  if (!value || !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace tavrin

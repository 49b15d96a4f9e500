/*
 * Reads an environment variable as text, so an invalid UTF-8 value is reported the same way as an
 * unset one.
 */
#include "unicode_env.h"

#include <cstdlib>

#include "utf8.h"

namespace tavrin {

std::optional<std::string> unicode_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace tavrin

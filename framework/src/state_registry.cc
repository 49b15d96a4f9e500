/*
 * Keeps one shared value per type, keyed by type_index: a second value for a type is refused and
 * the first is kept. Type names in error messages are demangled where the runtime can demangle
 * them.
 */
#include "webframe/state_registry.h"

#include <cxxabi.h>

#include <cstdlib>

namespace webframe {

std::string StateRegistry::type_name(const std::type_info& type) {
  int status = 0;
  // When demangling fails the raw name is used; std::free is a no-op on the null pointer that a
  // failed demangle answers.
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : type.name();
  std::free(demangled);
  return name;
}

Status StateRegistry::manage_erased(const std::type_info& type, std::shared_ptr<void> value) {
  auto [it, inserted] = values_.emplace(std::type_index(type), std::move(value));
  if (!inserted) return Error("state of type " + type_name(type) + " is already managed");
  return {};
}

std::shared_ptr<void> StateRegistry::find_erased(const std::type_info& type) const {
  auto it = values_.find(std::type_index(type));
  return it == values_.end() ? nullptr : it->second;
}

}  // namespace webframe

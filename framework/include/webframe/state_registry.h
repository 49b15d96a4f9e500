// Application state looked up by type.
//
// Each type is registered once, before the application is built; after that
// the registry is read-only, so lookups need no lock and may run on any
// thread. Registered values live as long as the application.
#pragma once

#include <map>
#include <memory>
#include <typeindex>
#include <typeinfo>

#include "webframe/status.h"

namespace webframe {

class StateRegistry {
 public:
  // Registers `value` as the state of type T. Fails with
  // "state of type <T> is already managed" when T has a value.
  template <typename T>
  Status manage(std::shared_ptr<T> value) {
    return manage_erased(typeid(T), std::static_pointer_cast<void>(std::move(value)));
  }

  // The state of type T, or null when T was never registered.
  template <typename T>
  std::shared_ptr<T> find() const {
    return std::static_pointer_cast<T>(find_erased(typeid(T)));
  }

  // The readable name of a type, for error texts.
  static std::string type_name(const std::type_info& type);

 private:
  Status manage_erased(const std::type_info& type, std::shared_ptr<void> value);
  std::shared_ptr<void> find_erased(const std::type_info& type) const;

  std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace webframe

// Which pages listen for which events.
//
// A listener belongs to the page in one window; it is dropped when that page
// goes away (reload, navigation, window destroyed). Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace webframe::detail {

class EventHub {
 public:
  void listen(std::string_view window_label, std::string_view event, uint64_t listener_id);
  void unlisten(std::string_view window_label, std::string_view event, uint64_t listener_id);
  // Forgets every listener of the page in window `window_label`.
  void drop_page(std::string_view window_label);
  // The windows whose page listens for `event`.
  std::vector<std::string> listeners_of(std::string_view event) const;

 private:
  mutable std::mutex mutex_;
  // window label -> event -> listener ids
  std::map<std::string, std::map<std::string, std::set<uint64_t>, std::less<>>, std::less<>> pages_;
};

}  // namespace webframe::detail

/*
 * Keeps, under one mutex, a map from window label to event name to the listener ids the page
 * registered. Entries are made on the first `listen` and an event's entry goes when its last id is
 * removed, so `listeners_of` only names windows with at least one id for the event.
 */
#include "event_hub.h"

namespace webframe::detail {

// Missing window and event entries are created on demand; listening again with an id already
// present changes nothing.
void EventHub::listen(std::string_view window_label, std::string_view event, uint64_t listener_id) {
  std::lock_guard lock(mutex_);
  auto page = pages_.find(window_label);
  if (page == pages_.end()) page = pages_.emplace(std::string(window_label), decltype(page->second)()).first;
  auto listeners = page->second.find(event);
  if (listeners == page->second.end()) listeners = page->second.emplace(std::string(event), std::set<uint64_t>()).first;
  listeners->second.insert(listener_id);
}

// An unknown window, event or id is a no-op. The window's entry itself stays even once its last
// event is gone.
void EventHub::unlisten(std::string_view window_label, std::string_view event, uint64_t listener_id) {
  std::lock_guard lock(mutex_);
  auto page = pages_.find(window_label);
  if (page == pages_.end()) return;
  auto listeners = page->second.find(event);
  if (listeners == page->second.end()) return;
  listeners->second.erase(listener_id);
  if (listeners->second.empty()) page->second.erase(listeners);
}

void EventHub::drop_page(std::string_view window_label) {
  std::lock_guard lock(mutex_);
  // Removes every event of that window at once, whatever ids they hold.
  if (auto page = pages_.find(window_label); page != pages_.end()) pages_.erase(page);
}

// Each window is named at most once however many ids it has, in the map's sorted label order;
// `std::less<>` lets the string_view look up without building a string.
std::vector<std::string> EventHub::listeners_of(std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> labels;
  for (const auto& [label, events] : pages_)
    if (events.find(event) != events.end()) labels.push_back(label);
  return labels;
}

}  // namespace webframe::detail

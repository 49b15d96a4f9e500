/*
 * Gives each invocation a Responder whose copies share one State, so the deliver callback runs at
 * most once across all copies. An atomic flag decides which answer wins. If the last copy goes
 * away unanswered, the State's destructor delivers an error carrying kDroppedUnanswered.
 * Invocation keeps its fields in one shared, immutable Data.
 */
#include "webframe/invocation.h"

#include <atomic>

namespace webframe {

struct Responder::State {
  explicit State(std::function<void(Answer)> deliver) : deliver(std::move(deliver)) {}
  ~State() {
    if (!answered.exchange(true)) deliver(Answer::error(kDroppedUnanswered));
  }
  std::function<void(Answer)> deliver;
  std::atomic<bool> answered{false};
};

Responder::Responder(std::function<void(Answer)> deliver) : state_(std::make_shared<State>(std::move(deliver))) {}

// exchange lets only the first caller through; every later answer returns false and is dropped.
bool Responder::answer(Answer answer) const {
  if (state_->answered.exchange(true)) return false;
  state_->deliver(std::move(answer));
  return true;
}

bool Responder::resolve(const Json& value) const {
  if (answered()) return false;
  return answer(Answer::json(value));
}

bool Responder::resolve_bytes(Bytes bytes) const { return answer(Answer::binary(std::move(bytes))); }

bool Responder::reject(std::string message) const { return answer(Answer::error(std::move(message))); }

bool Responder::answered() const { return state_->answered.load(); }

Invocation::Invocation(std::string command, Body body, WindowHandle window, std::string page_url, AppHandle app,
                       Responder responder)
    : data_(std::make_shared<const Data>(Data{std::move(command), std::move(body), std::move(window),
                                              std::move(page_url), std::move(app), std::move(responder)})) {}

std::string command_not_found(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

}  // namespace webframe

/*
 * Wires the five state commands into table entries: each entry pairs an extraction step, which
 * looks up managed application state for the call, with a body that only reads or sets that state.
 * Extraction runs before the body, so a state that is not managed fails the call with an
 * extraction error and the body never sees a null pointer. get_launch_identity needs two states at
 * once, so launch_identity_states gathers them into one struct. Bodies that read a locked value
 * treat a failed lock and an empty stored value alike.
 */
#include "commands/state_commands.h"

#include "state/app_state.h"
#include "storage/host_log.h"

namespace tavrin {
namespace {

using webframe::Answer;
using webframe::Invocation;

// The token value goes to the page as a JSON string, unchanged.
CommandReply get_api_token(const Invocation&, const BackendToken* token) { return Answer::json(token->value); }

// Pointers to the two managed states, valid for the call that looked them up.
struct LaunchIdentityStates {
  const ManagedOrigin* origin;
  const BackendLaunchIdentity* identity;
};

webframe::ErrorOr<LaunchIdentityStates> launch_identity_states(const Invocation& call) {
  // TRY returns the first lookup error, so a missing ManagedOrigin is reported even when
  // BackendLaunchIdentity is missing too.
  return LaunchIdentityStates{TRY(command_state<ManagedOrigin>(call)), TRY(command_state<BackendLaunchIdentity>(call))};
}

// The stored endpoint's identity; the launcher stores an endpoint only when
// it equals BackendLaunchIdentity, which stands in while none is stored.
CommandReply get_launch_identity(const Invocation&, const LaunchIdentityStates& states) {
  // The fallback is taken first and kept when the lock yields nothing or the locked slot holds no
  // endpoint.
  std::string identity = states.identity->value;
  if (auto endpoint = states.origin->endpoint->lock(); endpoint && **endpoint) identity = (**endpoint)->launch_id;
  return Answer::json(identity);
}

// No once-only check: every signal sets the flag and logs again.
CommandReply frontend_booted(const Invocation&, FrontendBooted* booted) {
  booted->set(true);
  host_log(kFrontendBootedLine);
  return Answer::json(nullptr);
}

CommandReply is_backend_ready(const Invocation&, const BackendReady* ready) { return Answer::json(ready->get()); }

// Answers null both when the lock fails and when no failure code is stored, so the page cannot
// tell those two cases apart.
CommandReply get_backend_failure(const Invocation&, BackendFailure* failure) {
  auto code = failure->lock();
  if (!code || !**code) return Answer::json(nullptr);
  return Answer::json(***code);
}

}  // namespace

// The first two entries answer only the managed origin; the last three use the Trusted guard.
std::vector<Command> state_commands() {
  using enum CommandThread;
  using enum CommandGuard;
  return {
      make_command("get_api_token", Main, Managed, command_state<BackendToken>, get_api_token),
      make_command("get_launch_identity", Main, Managed, launch_identity_states, get_launch_identity),
      make_command("frontend_booted", Main, Trusted, command_state<FrontendBooted>, frontend_booted),
      make_command("is_backend_ready", Main, Trusted, command_state<BackendReady>, is_backend_ready),
      make_command("get_backend_failure", Main, Trusted, command_state<BackendFailure>, get_backend_failure),
  };
}

}  // namespace tavrin

#pragma once

#include <optional>
#include <string>

namespace tavrin {

// What start-up hands to the set-up hook, which moves it into the backend
// launcher. Copies; they never change.
struct LaunchConfig {
  std::string api_token;
  std::string launch_id;
  std::string app_version;
  std::optional<std::string> integration_token;
};

}  // namespace tavrin

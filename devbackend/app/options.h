// The command line of tavrin-backend.
//
//   tavrin-backend packaged-self-check
//   tavrin-backend serve [--host H] [--port P] [--dev-no-auth]
//                        [--frontend-dist DIR] [--test-routes]
//                        [--test-switches JSON]
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error_or.h"
#include "core/json.h"

namespace devbackend {

struct ServeOptions {
  std::string host = "127.0.0.1";
  int port = 0;
  bool dev_no_auth = false;
  bool test_routes = false;
  std::filesystem::path frontend_dist;
  std::optional<Json> test_switches;
};

// Parses the arguments after "serve". `default_frontend_dist` applies when
// --frontend-dist is not given. Flags take their value as the next argument
// or after "=".
ErrorOr<ServeOptions> ParseServeArgs(const std::vector<std::string>& args,
                                     const std::filesystem::path& default_frontend_dist);

// The engine self-check answer: the four engines, each "ok", in the
// canonical compact form.
std::string SelfCheckAnswer();

extern const char* const kUsage;

}  // namespace devbackend

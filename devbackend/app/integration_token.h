// The token of the local assistant integration, as the host hands it over
// (at start in TAVRIN_INTEGRATION_TOKEN, later through the token route). The
// stand-in only keeps it.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace devbackend {

class IntegrationToken {
 public:
  void Set(std::optional<std::string> token);
  bool present() const;
  // SHA-256 of the token in hexadecimal, for tests that check the hand-over
  // without the token itself leaving the process.
  std::optional<std::string> Fingerprint() const;

 private:
  mutable std::mutex mu_;
  std::optional<std::string> token_;
};

}  // namespace devbackend

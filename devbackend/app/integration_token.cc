/*
 * Holds the integration token under a mutex and exposes only whether it is present and its SHA-256
 * fingerprint.
 */
#include "app/integration_token.h"

#include <sodium.h>

namespace devbackend {

void IntegrationToken::Set(std::optional<std::string> token) {
  std::lock_guard<std::mutex> lock(mu_);
  token_ = std::move(token);
}

bool IntegrationToken::present() const {
  std::lock_guard<std::mutex> lock(mu_);
  return token_.has_value();
}

std::optional<std::string> IntegrationToken::Fingerprint() const {
  std::lock_guard<std::mutex> lock(mu_);
  if (!token_) return std::nullopt;
  unsigned char digest[crypto_hash_sha256_BYTES];
  // Hashed while the lock is held, so a concurrent Set cannot change the token mid-hash; the hex
  // buffer holds 64 digits plus the terminator.
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(token_->data()),
                     token_->size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return std::string(hex);
}

}  // namespace devbackend

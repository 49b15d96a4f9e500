// The database key: 32 random bytes under which the stand-in keeps document
// texts, findings and mapping values encrypted at rest. It never enters the
// database; what the database holds is a check value that tells whether a
// key is the one the data was written with.
//
// Every use derives its own subkey (libsodium's key derivation), so the
// check value, the lookup digests and the log signatures reveal nothing
// about the encryption subkey, and each cipher has a subkey of its own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error_or.h"

namespace devbackend {

class DataKey {
 public:
  static constexpr size_t kSize = 32;

  // A new key from the operating system's random source.
  static DataKey Generate();
  // The key of a text made by Text(). White space anywhere is ignored, so a
  // key pasted with line breaks still reads. 422 INVALID_ENCRYPTION_KEY for
  // any other text, a mistyped key included (its checksum no longer fits).
  static ErrorOr<DataKey> FromText(std::string_view text);

  DataKey(const DataKey&) = default;
  DataKey& operator=(const DataKey&) = default;
  ~DataKey();

  // The key as the user backs it up: standard base64 of the 32 key bytes
  // followed by a 4-byte checksum, 48 characters without padding.
  std::string Text() const;

  // AES-256-GCM with a fresh random 96-bit nonce: a format byte, the nonce,
  // the ciphertext and the tag in one string. `place` (table, column and
  // row) is bound as associated data, so a sealed value copied to another
  // place no longer opens.
  std::string Seal(std::string_view plain, std::string_view place) const;
  // The plain text, or nullopt when the value was not sealed under this key
  // for this place (or was altered). Values sealed by earlier versions
  // (XChaCha20-Poly1305, without the format byte) open as well, so that a
  // store can be sealed afresh.
  std::optional<std::string> Open(std::string_view sealed, std::string_view place) const;
  // Whether `sealed` is in the format Seal writes (it may still not open).
  static bool IsCurrentFormat(std::string_view sealed);
  // Whether `value` could be a sealed value at all, of this version or an
  // earlier one (it may still not open); what could not is damage.
  static bool CouldBeSealed(std::string_view value);

  // 32 bytes that identify this key, kept beside the data it encrypts.
  const std::string& check_value() const { return check_value_; }
  // A tag of key change `change` made with this key: what that change's
  // commit records beside the check value (storage/key_check.h). Nobody
  // makes it without the key.
  std::string ChangeTag(uint64_t change) const;
  // A keyed 32-byte digest, for finding rows by a value without storing it.
  std::string Digest(std::string_view value) const;
  // HMAC-SHA-256 of `message`; and its constant-time check.
  std::string Sign(std::string_view message) const;
  bool Verify(std::string_view signature, std::string_view message) const;

 private:
  using Bytes = std::array<unsigned char, kSize>;
  explicit DataKey(const Bytes& master);

  std::optional<std::string> OpenLegacy(std::string_view sealed, std::string_view place) const;

  Bytes master_{};
  Bytes seal_key_{};         // AES-256-GCM
  Bytes legacy_seal_key_{};  // XChaCha20-Poly1305 of earlier versions
  Bytes digest_key_{};
  Bytes sign_key_{};
  std::string check_value_;
};

}  // namespace devbackend

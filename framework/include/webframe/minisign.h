// Verification of minisign signatures (Ed25519), read from the files the
// minisign tool writes.
//
//   public key:  "untrusted comment: <text>\n"
//                base64("Ed" | key id (8 bytes) | Ed25519 public key (32)) "\n"
//   signature:   "untrusted comment: <text>\n"
//                base64(algorithm (2) | key id (8) | Ed25519 signature (64)) "\n"
//                "trusted comment: <text>\n"
//                base64(global signature (64)) "\n"
//
// Algorithm "Ed" (legacy) signs the message itself, "ED" signs its BLAKE2b-512
// hash. The global signature signs the 64 signature bytes followed by the
// trusted comment's text, so the trusted comment cannot be altered without
// the secret key. A key id is printed as minisign prints it: the 8 bytes read
// as a little-endian number, in 16 upper-case hexadecimal digits.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "webframe/status.h"

namespace webframe {

using MinisignKeyId = std::array<uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<uint8_t, 32> key{};

  // Parses the text of a public-key file; the key line alone is accepted too.
  // Fails with "invalid minisign public key: <reason>".
  static ErrorOr<MinisignPublicKey> parse(std::string_view text);
  // The same for the file's text in base64, as configurations carry it.
  static ErrorOr<MinisignPublicKey> from_base64(std::string_view base64);
};

enum class MinisignAlgorithm {
  Legacy,     // "Ed": the signature covers the message
  Prehashed,  // "ED": the signature covers the message's BLAKE2b-512 hash
};

struct MinisignSignature {
  MinisignAlgorithm algorithm = MinisignAlgorithm::Prehashed;
  MinisignKeyId key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<uint8_t, 64> global_signature{};

  // Parses the text of a signature file. Fails with "invalid minisign
  // signature: <reason>".
  static ErrorOr<MinisignSignature> parse(std::string_view text);
  // The same for the file's text in base64 (padded or not).
  static ErrorOr<MinisignSignature> from_base64(std::string_view base64);
};

// "AB3B72B2583372FB" for the key id bytes FB 72 33 58 B2 72 3B AB.
std::string minisign_key_id_text(const MinisignKeyId& key_id);

// Checks a message fed in pieces, so a large file need not be held whole
// (except for a legacy signature, which covers the message itself).
class MinisignVerifier {
 public:
  MinisignVerifier(const MinisignPublicKey& key, const MinisignSignature& signature);
  ~MinisignVerifier();
  MinisignVerifier(const MinisignVerifier&) = delete;
  MinisignVerifier& operator=(const MinisignVerifier&) = delete;

  void update(std::span<const uint8_t> bytes);
  // Nothing when the key made the signature, the signature covers the
  // message fed so far and the global signature covers the trusted comment;
  // otherwise an error saying which check failed.
  Status finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

Status minisign_verify(const MinisignPublicKey& key, const MinisignSignature& signature,
                       std::span<const uint8_t> message);
// Verifies the contents of the file at `path` (read as it is now).
Status minisign_verify_file(const MinisignPublicKey& key, const MinisignSignature& signature,
                            const std::filesystem::path& path);

}  // namespace webframe

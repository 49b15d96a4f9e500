/*
 * Generates an Ed25519 key pair and a random key id with libsodium, then writes minisign-style
 * public key files and signatures from them for tests. The constructor initialises libsodium
 * before making the keys, so every output shares that one key id. A signature carries two Ed25519
 * signatures: one over the message or its BLAKE2b hash, and a global one over that first signature
 * followed by the trusted comment.
 */
#include "webframe/testing/minisign_test_key.h"

#include <sodium.h>

#include <vector>

#include "webframe/panic.h"

namespace webframe::testing {
namespace {

std::string_view as_text(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::string to_base64(std::string_view bytes) {
  // The encoded length counts a terminating NUL, which sodium_bin2base64 writes and the resize
  // below drops; for 3 input bytes that is 5 slots, of which 4 characters are kept.
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

MinisignTestKey::MinisignTestKey() {
  if (sodium_init() < 0) panic("libsodium could not be initialised");
  crypto_sign_keypair(public_key_.data(), secret_key_.data());
  randombytes_buf(key_id_.data(), key_id_.size());
}

std::string MinisignTestKey::public_key_file() const {
  std::string line = "Ed";
  line += as_text(key_id_);
  line += as_text(public_key_);
  return "untrusted comment: minisign public key " + minisign_key_id_text(key_id_) + "\n" + to_base64(line) + "\n";
}

// Encodes the whole key file text, comment line included, not only the key line.
std::string MinisignTestKey::public_key_base64() const { return to_base64(public_key_file()); }

std::string MinisignTestKey::sign(std::span<const uint8_t> message, MinisignAlgorithm algorithm,
                                  std::string_view trusted_comment) const {
  std::vector<uint8_t> signed_bytes(message.begin(), message.end());
  if (algorithm == MinisignAlgorithm::Prehashed) {
    // Prehashed mode signs the 64-byte unkeyed BLAKE2b hash instead of the message itself; the
    // line marker chosen below tells the two modes apart.
    signed_bytes.assign(crypto_generichash_BYTES_MAX, 0);
    crypto_generichash(signed_bytes.data(), signed_bytes.size(), message.data(), message.size(), nullptr, 0);
  }
  std::array<uint8_t, 64> signature{};
  crypto_sign_detached(signature.data(), nullptr, signed_bytes.data(), signed_bytes.size(), secret_key_.data());

  std::vector<uint8_t> global_message(signature.begin(), signature.end());
  global_message.insert(global_message.end(), trusted_comment.begin(), trusted_comment.end());
  std::array<uint8_t, 64> global{};
  // The global signature binds the trusted comment to the first signature, so changing either the
  // comment text or the signature makes it fail.
  crypto_sign_detached(global.data(), nullptr, global_message.data(), global_message.size(), secret_key_.data());

  std::string line = algorithm == MinisignAlgorithm::Prehashed ? "ED" : "Ed";
  line += as_text(key_id_);
  line += as_text(signature);
  return "untrusted comment: signature from a test key\n" + to_base64(line) + "\ntrusted comment: " +
         std::string(trusted_comment) + "\n" + to_base64(as_text(global)) + "\n";
}

std::string MinisignTestKey::sign(std::string_view message, MinisignAlgorithm algorithm) const {
  return sign(std::span(reinterpret_cast<const uint8_t*>(message.data()), message.size()), algorithm);
}

}  // namespace webframe::testing

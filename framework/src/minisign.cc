/*
 * Parses minisign public keys and signatures from their text form and checks Ed25519 signatures
 * with libsodium. A verifier is built from a key and a signature, fed the message through update
 * in any number of pieces, then finished once. finish checks the key id, then the signature over
 * the message, then the global signature over the signature and trusted comment. The message is
 * signed as raw bytes for Legacy and as a 64-byte BLAKE2b hash for Prehashed. minisign_verify and
 * minisign_verify_file run that sequence for a buffer and for a file read in 64 KiB chunks.
 */
#include "webframe/minisign.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace webframe {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// A decoded key line is a 2-byte algorithm tag, an 8-byte key id and a 32-byte Ed25519 public key:
// 42 bytes, or 56 base64 characters.
constexpr size_t kKeyLineBytes = 2 + 8 + 32;
// A decoded signature line is the tag, the key id and a 64-byte signature, 74 bytes in all.
constexpr size_t kSignatureLineBytes = 2 + 8 + 64;

// call_once runs sodium_init a single time even when several threads build verifiers at once; a
// failed init panics.
void init_sodium_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) panic("libsodium could not be initialised");
  });
}

// Standard-alphabet base64, with or without padding; none when `text` is
// anything else.
std::optional<std::vector<uint8_t>> decode_base64(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // Trailing '=' was dropped so padded and unpadded input decode alike. Three bytes per four
  // characters plus one leaves enough room: 56 characters need 42 bytes and get 43. Decoding must
  // consume the whole text, so a stray character anywhere gives nullopt.
  std::vector<uint8_t> bytes(text.size() * 3 / 4 + 1);
  size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  bytes.resize(length);
  return bytes;
}

// The lines of a file's text without their line ends ("\n" or "\r\n"); a
// final line end does not open another line.
std::vector<std::string_view> lines_of(std::string_view text) {
  // For example "a\r\nb\n" gives "a" and "b", while "a\n\nb" keeps the empty middle line; empty
  // text gives no lines.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Copies exactly N bytes starting at offset; callers check the length of from before calling.
template <size_t N>
void copy_bytes(std::array<uint8_t, N>& to, const std::vector<uint8_t>& from, size_t offset) {
  std::memcpy(to.data(), from.data() + offset, N);
}

Error invalid_key(std::string_view reason) { return Error("invalid minisign public key: " + std::string(reason)); }
Error invalid_signature(std::string_view reason) {
  return Error("invalid minisign signature: " + std::string(reason));
}

}  // namespace

// The untrusted comment line is optional, and only empty lines may follow the key line. The
// decoded bytes must start with "Ed", with the key id at offset 2 and the key at offset 10.
ErrorOr<MinisignPublicKey> MinisignPublicKey::parse(std::string_view text) {
  auto lines = lines_of(text);
  if (!lines.empty() && lines.front().starts_with(kUntrustedPrefix)) lines.erase(lines.begin());
  if (lines.empty()) return invalid_key("the key line is missing");
  for (size_t i = 1; i < lines.size(); ++i)
    if (!lines[i].empty()) return invalid_key("unexpected text after the key line");
  auto bytes = decode_base64(lines.front());
  if (!bytes) return invalid_key("the key line is not base64");
  if (bytes->size() != kKeyLineBytes) return invalid_key("the key line has the wrong length");
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return invalid_key("unsupported signature algorithm");
  MinisignPublicKey key;
  copy_bytes(key.key_id, *bytes, 2);
  copy_bytes(key.key, *bytes, 10);
  return key;
}

// For a key given as base64 of the whole key file: it is decoded once into text, then parsed as a
// file.
ErrorOr<MinisignPublicKey> MinisignPublicKey::from_base64(std::string_view base64) {
  auto text = decode_base64(base64);
  if (!text) return invalid_key("not base64");
  return parse(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
}

// Needs exactly four lines: untrusted comment, signature, trusted comment, global signature. Extra
// empty lines are dropped only from the end, so a blank line in the middle fails.
ErrorOr<MinisignSignature> MinisignSignature::parse(std::string_view text) {
  auto lines = lines_of(text);
  while (lines.size() > 4 && lines.back().empty()) lines.pop_back();
  if (lines.size() != 4) return invalid_signature("expected four lines");
  if (!lines[0].starts_with(kUntrustedPrefix)) return invalid_signature("the untrusted comment is missing");
  if (!lines[2].starts_with(kTrustedPrefix)) return invalid_signature("the trusted comment is missing");

  auto bytes = decode_base64(lines[1]);
  if (!bytes || bytes->size() != kSignatureLineBytes)
    return invalid_signature("the signature line is not a base64 signature");
  MinisignSignature signature;
  // The tag chooses how finish checks the message: "Ed" means the raw bytes were signed and "ED"
  // means their hash was.
  if ((*bytes)[0] == 'E' && (*bytes)[1] == 'd')
    signature.algorithm = MinisignAlgorithm::Legacy;
  else if ((*bytes)[0] == 'E' && (*bytes)[1] == 'D')
    signature.algorithm = MinisignAlgorithm::Prehashed;
  else
    return invalid_signature("unsupported signature algorithm");
  copy_bytes(signature.key_id, *bytes, 2);
  copy_bytes(signature.signature, *bytes, 10);

  // Everything after the prefix is kept as it stands, because the global signature covers exactly
  // these bytes.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != signature.global_signature.size())
    return invalid_signature("the global signature is not a base64 signature");
  copy_bytes(signature.global_signature, *global, 0);
  return signature;
}

ErrorOr<MinisignSignature> MinisignSignature::from_base64(std::string_view base64) {
  auto text = decode_base64(base64);
  if (!text) return invalid_signature("not base64");
  return parse(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
}

// Uppercase hex of the id with the bytes taken last to first, e.g. bytes 01 02 … 08 give
// "0807060504030201".
std::string minisign_key_id_text(const MinisignKeyId& key_id) {
  std::string text;
  for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", *it);
    text += digits;
  }
  return text;
}

// Holds its own copies of key and signature. Only one of hash and message is used, chosen by the
// signature's algorithm.
struct MinisignVerifier::State {
  MinisignPublicKey key;
  MinisignSignature signature;
  crypto_generichash_state hash;  // Prehashed
  std::vector<uint8_t> message;   // Legacy
};

MinisignVerifier::MinisignVerifier(const MinisignPublicKey& key, const MinisignSignature& signature)
    : state_(std::make_unique<State>()) {
  init_sodium_once();
  state_->key = key;
  state_->signature = signature;
  // The hash output is the 64-byte maximum, the same size finish reads back into its digest.
  if (signature.algorithm == MinisignAlgorithm::Prehashed)
    crypto_generichash_init(&state_->hash, nullptr, 0, crypto_generichash_BYTES_MAX);
}

MinisignVerifier::~MinisignVerifier() = default;

// Legacy keeps every byte in memory until finish, so memory grows with the message; Prehashed only
// feeds the hash.
void MinisignVerifier::update(std::span<const uint8_t> bytes) {
  if (state_->signature.algorithm == MinisignAlgorithm::Prehashed)
    crypto_generichash_update(&state_->hash, bytes.data(), bytes.size());
  else
    state_->message.insert(state_->message.end(), bytes.begin(), bytes.end());
}

// Runs after all update calls; crypto_generichash_final closes the hash state. A key id mismatch
// is reported before any signature check.
Status MinisignVerifier::finish() {
  const MinisignPublicKey& key = state_->key;
  const MinisignSignature& signature = state_->signature;
  if (signature.key_id != key.key_id)
    return Error("the signature was made with another key (key id " + minisign_key_id_text(signature.key_id) +
                 ", expected " + minisign_key_id_text(key.key_id) + ")");

  // Legacy checks the buffered message itself; for Prehashed, signed_bytes is pointed at the local
  // digest, which lives until finish returns.
  std::span<const uint8_t> signed_bytes = state_->message;
  std::array<uint8_t, crypto_generichash_BYTES_MAX> digest{};
  if (signature.algorithm == MinisignAlgorithm::Prehashed) {
    crypto_generichash_final(&state_->hash, digest.data(), digest.size());
    signed_bytes = digest;
  }
  if (crypto_sign_verify_detached(signature.signature.data(), signed_bytes.data(), signed_bytes.size(),
                                  key.key.data()) != 0)
    return Error("the signature does not match the signed data");

  // The global signature covers the 64 signature bytes followed by the trusted comment text, so a
  // changed comment fails here even when the message checks out.
  std::vector<uint8_t> global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(), global_message.size(),
                                  key.key.data()) != 0)
    return Error("the signature's trusted comment has been altered");
  return {};
}

Status minisign_verify(const MinisignPublicKey& key, const MinisignSignature& signature,
                       std::span<const uint8_t> message) {
  MinisignVerifier verifier(key, signature);
  verifier.update(message);
  return verifier.finish();
}

// O_NOFOLLOW makes open fail when the last component of the path is a symlink.
Status minisign_verify_file(const MinisignPublicKey& key, const MinisignSignature& signature,
                            const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return Error::from_errno(errno, "open " + path.string());
  MinisignVerifier verifier(key, signature);
  std::vector<uint8_t> buffer(1 << 16);
  while (true) {
    ssize_t count = ::read(fd, buffer.data(), buffer.size());
    // A read interrupted by a signal is retried. On a real error, errno is saved first because
    // close may change it.
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      int err = errno;
      ::close(fd);
      return Error::from_errno(err, "read " + path.string());
    }
    // End of file: every byte read has been fed to the verifier.
    if (count == 0) break;
    verifier.update(std::span(buffer.data(), static_cast<size_t>(count)));
  }
  ::close(fd);
  return verifier.finish();
}

}  // namespace webframe

// Minisign keys and signatures. The first input byte picks what the rest is:
//   0: a public-key file: an accepted key reads the same from its base64 form;
//   1: a signature file: an accepted signature, written out again, reads the
//      same;
//   2, 3: a message (and a trusted comment after the first line feed),
//      signed with a key made at start (prehashed, legacy): the signature
//      verifies, and no longer does for another message or trusted comment.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "property_check.h"
#include "webframe/minisign.h"
#include "webframe/testing/minisign_test_key.h"

namespace {

using webframe::MinisignAlgorithm;
using webframe::MinisignPublicKey;
using webframe::MinisignSignature;
using webframe::testing::to_base64;

std::string bytes_of(const auto& array) { return std::string(reinterpret_cast<const char*>(array.data()), array.size()); }

std::string signature_file(const MinisignSignature& signature) {
  const std::string algorithm = signature.algorithm == MinisignAlgorithm::Legacy ? "Ed" : "ED";
  return "untrusted comment: written again\n" +
         to_base64(algorithm + bytes_of(signature.key_id) + bytes_of(signature.signature)) + "\n" +
         "trusted comment: " + signature.trusted_comment + "\n" + to_base64(bytes_of(signature.global_signature)) +
         "\n";
}

bool same_signature(const MinisignSignature& a, const MinisignSignature& b) {
  return a.algorithm == b.algorithm && a.key_id == b.key_id && a.signature == b.signature &&
         a.trusted_comment == b.trusted_comment && a.global_signature == b.global_signature;
}

void check_key(std::string_view text) {
  auto key = MinisignPublicKey::parse(text);
  if (!key.ok()) return;
  auto again = MinisignPublicKey::from_base64(to_base64(text));
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(again.value().key_id == key.value().key_id && again.value().key == key.value().key);
}

void check_signature(std::string_view text) {
  auto signature = MinisignSignature::parse(text);
  if (!signature.ok()) return;
  auto again = MinisignSignature::parse(signature_file(signature.value()));
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(same_signature(again.value(), signature.value()));
  auto from_base64 = MinisignSignature::from_base64(to_base64(text));
  FUZZ_CHECK(from_base64.ok() && same_signature(from_base64.value(), signature.value()));
}

void check_signing(std::string_view input, MinisignAlgorithm algorithm) {
  static const webframe::testing::MinisignTestKey signer;
  static const MinisignPublicKey key = MinisignPublicKey::parse(signer.public_key_file()).value();

  const size_t split = input.find('\n');
  const std::string message(input.substr(0, split));
  // A trusted comment is one line of text.
  const std::string comment = split == std::string_view::npos ? "" : std::string(input.substr(split + 1));
  if (comment.find_first_of("\r\n") != std::string::npos) return;

  const auto* bytes = reinterpret_cast<const uint8_t*>(message.data());
  auto signature = MinisignSignature::parse(signer.sign({bytes, message.size()}, algorithm, comment));
  FUZZ_CHECK(signature.ok());
  FUZZ_CHECK(signature.value().trusted_comment == comment);
  FUZZ_CHECK(!webframe::minisign_verify(key, signature.value(), {bytes, message.size()}).is_error());

  const std::string other_message = message + "x";
  const auto* other = reinterpret_cast<const uint8_t*>(other_message.data());
  FUZZ_CHECK(webframe::minisign_verify(key, signature.value(), {other, other_message.size()}).is_error());

  MinisignSignature other_comment = signature.value();
  other_comment.trusted_comment += "x";
  FUZZ_CHECK(webframe::minisign_verify(key, other_comment, {bytes, message.size()}).is_error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 4) {
    case 0: check_key(rest); break;
    case 1: check_signature(rest); break;
    case 2: check_signing(rest, MinisignAlgorithm::Prehashed); break;
    case 3: check_signing(rest, MinisignAlgorithm::Legacy); break;
  }
  return 0;
}

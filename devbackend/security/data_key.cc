#include "security/data_key.h"

#include <sodium.h>

#include <cstring>
#include <stdexcept>

namespace devbackend {
namespace {

// Subkey ids under the one derivation context.
constexpr char kContext[crypto_kdf_CONTEXTBYTES + 1] = "tavrinDB";
constexpr uint64_t kSealSubkey = 1;
constexpr uint64_t kCheckSubkey = 2;
constexpr uint64_t kDigestSubkey = 3;
constexpr uint64_t kSignSubkey = 4;

constexpr size_t kChecksumSize = 4;
constexpr size_t kTextBytes = DataKey::kSize + kChecksumSize;
constexpr std::string_view kChecksumLabel = "tavrin database key text";
constexpr std::string_view kCheckLabel = "tavrin database key check";

static_assert(DataKey::kSize == crypto_kdf_KEYBYTES);
static_assert(DataKey::kSize == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
static_assert(DataKey::kSize == crypto_auth_hmacsha256_KEYBYTES);

void RequireSodium() {
  // sodium_init is idempotent and thread-safe; it picks the random source.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium could not be initialised");
}

const unsigned char* Data(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// The text form's checksum: an unkeyed hash, since it only has to catch
// typing and copying mistakes.
std::array<unsigned char, kChecksumSize> Checksum(const unsigned char* key) {
  std::array<unsigned char, crypto_generichash_BYTES_MIN> hash{};
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, hash.size());
  crypto_generichash_update(&state, Data(kChecksumLabel), kChecksumLabel.size());
  crypto_generichash_update(&state, key, DataKey::kSize);
  crypto_generichash_final(&state, hash.data(), hash.size());
  std::array<unsigned char, kChecksumSize> out{};
  std::memcpy(out.data(), hash.data(), out.size());
  return out;
}

ApiError NotAKey() {
  return {422, "INVALID_ENCRYPTION_KEY",
          "This is not a Tavrin database key. Paste the exact contents of the key backup file."};
}

}  // namespace

DataKey::DataKey(const Bytes& master) : master_(master) {
  crypto_kdf_derive_from_key(seal_key_.data(), seal_key_.size(), kSealSubkey, kContext,
                             master_.data());
  crypto_kdf_derive_from_key(digest_key_.data(), digest_key_.size(), kDigestSubkey, kContext,
                             master_.data());
  crypto_kdf_derive_from_key(sign_key_.data(), sign_key_.size(), kSignSubkey, kContext,
                             master_.data());
  Bytes check_key{};
  crypto_kdf_derive_from_key(check_key.data(), check_key.size(), kCheckSubkey, kContext,
                             master_.data());
  check_value_.resize(crypto_generichash_BYTES);
  crypto_generichash(reinterpret_cast<unsigned char*>(check_value_.data()), check_value_.size(),
                     Data(kCheckLabel), kCheckLabel.size(), check_key.data(), check_key.size());
  sodium_memzero(check_key.data(), check_key.size());
}

DataKey::~DataKey() {
  sodium_memzero(master_.data(), master_.size());
  sodium_memzero(seal_key_.data(), seal_key_.size());
  sodium_memzero(digest_key_.data(), digest_key_.size());
  sodium_memzero(sign_key_.data(), sign_key_.size());
}

DataKey DataKey::Generate() {
  RequireSodium();
  Bytes master{};
  randombytes_buf(master.data(), master.size());
  DataKey key(master);
  sodium_memzero(master.data(), master.size());
  return key;
}

ErrorOr<DataKey> DataKey::FromText(std::string_view text) {
  RequireSodium();
  std::array<unsigned char, kTextBytes + 1> bytes{};  // one spare byte catches longer input
  size_t length = 0;
  const char* end = nullptr;
  const int rc = sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), " \t\r\n",
                                   &length, &end, sodium_base64_VARIANT_ORIGINAL);
  const bool whole = end == text.data() + text.size();
  Bytes master{};
  std::memcpy(master.data(), bytes.data(), master.size());
  const auto checksum = Checksum(master.data());
  const bool fits = rc == 0 && whole && length == kTextBytes &&
                    sodium_memcmp(checksum.data(), bytes.data() + kSize, kChecksumSize) == 0;
  sodium_memzero(bytes.data(), bytes.size());
  if (!fits) {
    sodium_memzero(master.data(), master.size());
    return NotAKey();
  }
  DataKey key(master);
  sodium_memzero(master.data(), master.size());
  return key;
}

std::string DataKey::Text() const {
  std::array<unsigned char, kTextBytes> bytes{};
  std::memcpy(bytes.data(), master_.data(), kSize);
  const auto checksum = Checksum(master_.data());
  std::memcpy(bytes.data() + kSize, checksum.data(), kChecksumSize);
  std::string out(sodium_base64_ENCODED_LEN(kTextBytes, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  sodium_memzero(bytes.data(), bytes.size());
  return out;
}

std::string DataKey::Seal(std::string_view plain, std::string_view place) const {
  constexpr size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
  std::string out(kNonce + plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  randombytes_buf(bytes, kNonce);
  unsigned long long sealed_length = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(bytes + kNonce, &sealed_length, Data(plain),
                                             plain.size(), Data(place), place.size(), nullptr,
                                             bytes, seal_key_.data());
  out.resize(kNonce + sealed_length);
  return out;
}

std::optional<std::string> DataKey::Open(std::string_view sealed, std::string_view place) const {
  constexpr size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
  constexpr size_t kTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;
  if (sealed.size() < kNonce + kTag) return std::nullopt;
  std::string plain(sealed.size() - kNonce - kTag, '\0');
  unsigned long long plain_length = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain.data()),
                                                 &plain_length, nullptr, Data(sealed) + kNonce,
                                                 sealed.size() - kNonce, Data(place), place.size(),
                                                 Data(sealed), seal_key_.data()) != 0) {
    return std::nullopt;
  }
  plain.resize(plain_length);
  return plain;
}

std::string DataKey::Digest(std::string_view value) const {
  std::string out(crypto_generichash_BYTES, '\0');
  crypto_generichash(reinterpret_cast<unsigned char*>(out.data()), out.size(), Data(value),
                     value.size(), digest_key_.data(), digest_key_.size());
  return out;
}

std::string DataKey::Sign(std::string_view message) const {
  std::string out(crypto_auth_hmacsha256_BYTES, '\0');
  crypto_auth_hmacsha256(reinterpret_cast<unsigned char*>(out.data()), Data(message),
                         message.size(), sign_key_.data());
  return out;
}

bool DataKey::Verify(std::string_view signature, std::string_view message) const {
  return signature.size() == crypto_auth_hmacsha256_BYTES &&
         crypto_auth_hmacsha256_verify(Data(signature), Data(message), message.size(),
                                       sign_key_.data()) == 0;
}

}  // namespace devbackend

/*
 * Holds the database key and what is derived from it: AES-256-GCM sealing bound to a place,
 * opening of older XChaCha20-Poly1305 values, keyed digests, HMAC signatures and a check value.
 * The constructor derives one subkey per use from the master key with libsodium's KDF under a
 * single context. Each method uses only its own subkey. Generate and FromText are the only ways to
 * build a key, and they zero their temporary copies of the master bytes. Text and FromText share a
 * format: base64 of the master bytes plus a 4-byte checksum. Open tries the current format first
 * and falls back to the legacy one.
 */
#include "security/data_key.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace devbackend {
namespace {

// Subkey ids under the one derivation context.
constexpr char kContext[crypto_kdf_CONTEXTBYTES + 1] = "tavrinDB";
// These ids fix the derived keys. Renumbering one changes its subkey, and data sealed or signed
// under the old id no longer opens or verifies. Id 1 stays reserved for legacy values.
constexpr uint64_t kLegacySealSubkey = 1;
constexpr uint64_t kCheckSubkey = 2;
constexpr uint64_t kDigestSubkey = 3;
constexpr uint64_t kSignSubkey = 4;
constexpr uint64_t kSealSubkey = 5;

// A sealed value: kFormat, nonce, ciphertext, tag. Values of earlier
// versions have no format byte: nonce (24 bytes), ciphertext, tag.
constexpr unsigned char kFormat = 0x01;
// 12 bytes is the 96-bit nonce GCM is used with here.
constexpr size_t kNonce = 12;
constexpr size_t kTag = 16;
constexpr size_t kLegacyNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kLegacyTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;

constexpr size_t kChecksumSize = 4;
// 32 key bytes plus 4 checksum bytes: 36 bytes, which base64 encodes to exactly 48 characters with
// no padding.
constexpr size_t kTextBytes = DataKey::kSize + kChecksumSize;
constexpr std::string_view kChecksumLabel = "tavrin database key text";
constexpr std::string_view kCheckLabel = "tavrin database key check";
constexpr std::string_view kChangeLabel = "tavrin database key change";

static_assert(DataKey::kSize == crypto_kdf_KEYBYTES);
static_assert(DataKey::kSize == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
// AES-256 takes a 32-byte key.
static_assert(DataKey::kSize == 32, "AES-256 takes a 32-byte key");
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
  // A 16-byte BLAKE2b hash, of which only the first 4 bytes are kept. The label goes in first, so
  // this hash differs from any other hash of the same key bytes.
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

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext NewCipherContext() {
  CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!context) throw std::runtime_error("OpenSSL could not make a cipher context");
  return context;
}

int Length(size_t size) {
  // OpenSSL's update calls take int lengths, so larger sizes are refused rather than truncated.
  if (size > static_cast<size_t>(INT32_MAX)) throw std::length_error("value too large to seal");
  return static_cast<int>(size);
}

ApiError NotAKey() {
  // Every kind of bad text gets this one error, so callers cannot tell a typo from garbage.
  return {422, "INVALID_ENCRYPTION_KEY",
          "This is not a Tavrin database key. Paste the exact contents of the key backup file."};
}

}  // namespace

DataKey::DataKey(const Bytes& master) : master_(master) {
  crypto_kdf_derive_from_key(seal_key_.data(), seal_key_.size(), kSealSubkey, kContext,
                             master_.data());
  crypto_kdf_derive_from_key(legacy_seal_key_.data(), legacy_seal_key_.size(), kLegacySealSubkey,
                             kContext, master_.data());
  crypto_kdf_derive_from_key(digest_key_.data(), digest_key_.size(), kDigestSubkey, kContext,
                             master_.data());
  crypto_kdf_derive_from_key(sign_key_.data(), sign_key_.size(), kSignSubkey, kContext,
                             master_.data());
  // The check subkey is only needed for the check value, so it is kept local and zeroed at the end
  // of the constructor.
  Bytes check_key{};
  crypto_kdf_derive_from_key(check_key.data(), check_key.size(), kCheckSubkey, kContext,
                             master_.data());
  check_value_.resize(crypto_generichash_BYTES);
  // A 32-byte keyed hash of a fixed label. Equal check values mean equal master keys, while the
  // value itself reveals no other subkey.
  crypto_generichash(reinterpret_cast<unsigned char*>(check_value_.data()), check_value_.size(),
                     Data(kCheckLabel), kCheckLabel.size(), check_key.data(), check_key.size());
  sodium_memzero(check_key.data(), check_key.size());
}

DataKey::~DataKey() {
  sodium_memzero(master_.data(), master_.size());
  sodium_memzero(seal_key_.data(), seal_key_.size());
  sodium_memzero(legacy_seal_key_.data(), legacy_seal_key_.size());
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
  // 37 bytes: a text that decodes to more than 36 bytes either fails to decode or reports a length
  // other than 36, so it is refused.
  std::array<unsigned char, kTextBytes + 1> bytes{};  // one spare byte catches longer input
  size_t length = 0;
  const char* end = nullptr;
  // " \t\r\n" are skipped anywhere in the text, so keys pasted over several lines still read.
  const int rc = sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), " \t\r\n",
                                   &length, &end, sodium_base64_VARIANT_ORIGINAL);
  // sodium_base642bin stops at the first character it cannot take. Requiring `end` at the text's
  // end refuses trailing junk such as url-safe characters.
  const bool whole = end == text.data() + text.size();
  Bytes master{};
  // The first 32 decoded bytes are taken as the key candidate even before validation. The checksum
  // over them must equal the last 4 decoded bytes.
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
  // ENCODED_LEN counts the terminating NUL, so 36 bytes give 49, and the resize below leaves 48
  // characters.
  std::string out(sodium_base64_ENCODED_LEN(kTextBytes, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  sodium_memzero(bytes.data(), bytes.size());
  return out;
}

std::string DataKey::Seal(std::string_view plain, std::string_view place) const {
  // The output layout is the format byte, nonce, ciphertext and tag. GCM adds no padding, so "Paul
  // Weber" seals to 1 + 12 + 10 + 16 = 39 bytes.
  std::string out(1 + kNonce + plain.size() + kTag, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  bytes[0] = kFormat;
  unsigned char* nonce = bytes + 1;
  unsigned char* cipher_text = nonce + kNonce;
  randombytes_buf(nonce, kNonce);
  CipherContext context = NewCipherContext();
  int length = 0;
  // The cipher is chosen first, then the nonce length is set, and only then are key and nonce
  // given. `place` is fed with a null output buffer, which makes it associated data. The tag is
  // written right after the plain.size() ciphertext bytes.
  const bool sealed =
      EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) == 1 &&
      EVP_EncryptInit_ex(context.get(), nullptr, nullptr, seal_key_.data(), nonce) == 1 &&
      EVP_EncryptUpdate(context.get(), nullptr, &length, Data(place), Length(place.size())) == 1 &&
      EVP_EncryptUpdate(context.get(), cipher_text, &length, Data(plain), Length(plain.size())) ==
          1 &&
      EVP_EncryptFinal_ex(context.get(), cipher_text + length, &length) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTag,
                          cipher_text + plain.size()) == 1;
  // Nothing about the input makes sealing fail; a failure is a broken library.
  if (!sealed) throw std::runtime_error("AES-256-GCM sealing failed");
  return out;
}

bool DataKey::IsCurrentFormat(std::string_view sealed) {
  // 29 bytes is the shortest current value: format byte, nonce and tag around an empty plaintext.
  return sealed.size() >= 1 + kNonce + kTag && static_cast<unsigned char>(sealed[0]) == kFormat;
}

bool DataKey::CouldBeSealed(std::string_view value) {
  // 40 bytes (24-byte nonce plus 16-byte tag) is the shortest legacy value.
  return IsCurrentFormat(value) || value.size() >= kLegacyNonce + kLegacyTag;
}

std::optional<std::string> DataKey::Open(std::string_view sealed, std::string_view place) const {
  // A value of an earlier version begins with a random nonce, which may
  // begin with the format byte too: what does not open as the current
  // format is tried as the earlier one.
  if (IsCurrentFormat(sealed)) {
    // Checks the 29-byte minimum first, which keeps plain_size below from underflowing.
    const auto* nonce = Data(sealed) + 1;
    const auto* cipher_text = nonce + kNonce;
    const size_t plain_size = sealed.size() - 1 - kNonce - kTag;
    std::string plain(plain_size, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    std::array<unsigned char, kTag> tag{};
    // The tag is copied out of `sealed` because the set-tag call takes a non-const pointer.
    std::memcpy(tag.data(), cipher_text + plain_size, kTag);
    CipherContext context = NewCipherContext();
    int length = 0;
    // The tag must be set before DecryptFinal_ex, which fails when tag, key, place or ciphertext
    // do not match.
    const bool opened =
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) == 1 &&
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, seal_key_.data(), nonce) == 1 &&
        EVP_DecryptUpdate(context.get(), nullptr, &length, Data(place), Length(place.size())) ==
            1 &&
        EVP_DecryptUpdate(context.get(), out, &length, cipher_text, Length(plain_size)) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(context.get(), out + length, &length) == 1;
    if (opened) return plain;
    // The partly decrypted bytes are zeroed before trying the legacy format.
    sodium_memzero(plain.data(), plain.size());
  }
  return OpenLegacy(sealed, place);
}

std::optional<std::string> DataKey::OpenLegacy(std::string_view sealed,
                                               std::string_view place) const {
  // Shorter input cannot hold a nonce and tag, so it is refused before the size subtraction below.
  if (sealed.size() < kLegacyNonce + kLegacyTag) return std::nullopt;
  std::string plain(sealed.size() - kLegacyNonce - kLegacyTag, '\0');
  unsigned long long plain_length = 0;
  // The first 24 bytes are the nonce and the rest is ciphertext with its tag. Decryption fails on
  // a wrong key, place or altered byte.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          reinterpret_cast<unsigned char*>(plain.data()), &plain_length, nullptr,
          Data(sealed) + kLegacyNonce, sealed.size() - kLegacyNonce, Data(place), place.size(),
          Data(sealed), legacy_seal_key_.data()) != 0) {
    return std::nullopt;
  }
  plain.resize(plain_length);
  return plain;
}

std::string DataKey::Digest(std::string_view value) const {
  std::string out(crypto_generichash_BYTES, '\0');
  // Keyed BLAKE2b, 32 bytes. The same value under the same key always gives the same digest, so
  // rows can be found by digest.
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

std::string DataKey::ChangeTag(uint64_t change) const {
  // The label ends in a NUL byte, which no signed log message holds.
  std::string message(kChangeLabel);
  // The NUL after the label separates it from the number. For change 7 the signed message is the
  // label, a NUL and "7".
  message += '\0';
  message += std::to_string(change);
  return Sign(message);
}

bool DataKey::Verify(std::string_view signature, std::string_view message) const {
  // The size is checked first, since crypto_auth_hmacsha256_verify reads a fixed 32-byte
  // signature.
  return signature.size() == crypto_auth_hmacsha256_BYTES &&
         crypto_auth_hmacsha256_verify(Data(signature), Data(message), message.size(),
                                       sign_key_.data()) == 0;
}

}  // namespace devbackend

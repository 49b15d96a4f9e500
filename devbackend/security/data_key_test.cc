/*
 * Tests DataKey: text form round trips, refusal of malformed or mistyped key texts, and sealing
 * bound to key and place. Further tests cover opening values in the legacy format and
 * key-dependent digests and signatures. SealAsEarlierVersions rebuilds a legacy value directly
 * with libsodium, so the fallback in Open is tested against independently made input.
 */
#include "security/data_key.h"

#include <gtest/gtest.h>
#include <sodium.h>

namespace devbackend {
namespace {

TEST(DataKeyTest, TextFormReadsBackAsTheSameKey) {
  const DataKey key = DataKey::Generate();
  const std::string text = key.Text();
  EXPECT_EQ(text.size(), 48u);
  auto read = DataKey::FromText(text);
  ASSERT_TRUE(read.ok());
  // Equal check values show the read key is the same key, since the master bytes are not exposed.
  EXPECT_EQ(read.value().check_value(), key.check_value());
  EXPECT_NE(DataKey::Generate().check_value(), key.check_value());
}

TEST(DataKeyTest, TextsThatAreNoKey) {
  const std::string text = DataKey::Generate().Text();
  std::string typo = text;
  // Changing one base64 character alters the decoded bytes, so the 4-byte checksum no longer fits.
  typo[10] = typo[10] == 'A' ? 'B' : 'A';
  struct Case {
    const char* name;
    std::string text;
    bool key;
  };
  const Case cases[] = {
      {"as written", text, true},
      {"wrapped over lines with spaces around",
       " " + text.substr(0, 20) + "\r\n" + text.substr(20) + "\n", true},
      {"one character mistyped", typo, false},
      {"cut short", text.substr(0, 44), false},
      {"one character more", text + "A", false},
      {"empty", "", false},
      {"not base64", std::string(48, '*'), false},
      {"url-safe alphabet", std::string(47, '-') + "A", false},
      {"32 bytes without checksum", "q83vEjRWeJq83vEjRWeJq83vEjRWeJq83vEjRWeJq80=", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = DataKey::FromText(c.text);
    EXPECT_EQ(read.ok(), c.key);
    if (!read.ok()) {
      EXPECT_EQ(read.error().code, "INVALID_ENCRYPTION_KEY");
    }
  }
}

TEST(DataKeyTest, SealedValuesOpenOnlyWithTheirKeyAndPlace) {
  const DataKey key = DataKey::Generate();
  const std::string sealed = key.Seal("Paul Weber", "documents.text/1");
  EXPECT_EQ(sealed.find("Paul"), std::string::npos);
  EXPECT_TRUE(DataKey::IsCurrentFormat(sealed));
  EXPECT_EQ(sealed.size(), 1 + 12 + std::string("Paul Weber").size() + 16) << "format byte, nonce, text, tag";
  EXPECT_NE(key.Seal("Paul Weber", "documents.text/1"), sealed) << "a fresh nonce each time";
  EXPECT_EQ(key.Open(sealed, "documents.text/1"), "Paul Weber");
  EXPECT_EQ(key.Open(sealed, "documents.text/2"), std::nullopt);
  EXPECT_EQ(DataKey::Generate().Open(sealed, "documents.text/1"), std::nullopt);
  std::string altered = sealed;
  altered.back() ^= 1;
  EXPECT_EQ(key.Open(altered, "documents.text/1"), std::nullopt);
  // "short" is below both the current and the legacy minimum size, so both paths return nullopt.
  EXPECT_EQ(key.Open("short", "documents.text/1"), std::nullopt);
  // An empty plaintext still seals to 29 bytes and opens to an empty string.
  EXPECT_EQ(key.Open(key.Seal("", "p"), "p"), "");
}

// How earlier versions sealed a value: XChaCha20-Poly1305 under subkey 1 of
// the key, a random 24-byte nonce before the ciphertext, no format byte.
std::string SealAsEarlierVersions(const DataKey& key, std::string_view plain, std::string_view place,
                                  unsigned char first_nonce_byte) {
  unsigned char text[36];
  size_t length = 0;
  const std::string key_text = key.Text();
  // Decodes the key text to reach the master bytes, which are the first 32 of its 36 decoded
  // bytes.
  EXPECT_EQ(sodium_base642bin(text, sizeof text, key_text.data(), key_text.size(), nullptr, &length, nullptr,
                              sodium_base64_VARIANT_ORIGINAL),
            0);
  unsigned char subkey[crypto_aead_xchacha20poly1305_ietf_KEYBYTES];
  // Derives subkey id 1 under the same context, matching legacy_seal_key_ in DataKey.
  crypto_kdf_derive_from_key(subkey, sizeof subkey, 1, "tavrinDB", text);
  std::string out(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + plain.size() +
                      crypto_aead_xchacha20poly1305_ietf_ABYTES,
                  '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  randombytes_buf(bytes, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
  // Forcing the first nonce byte lets a test make a legacy value that looks like the current
  // format.
  bytes[0] = first_nonce_byte;
  unsigned long long sealed_length = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      bytes + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, &sealed_length,
      reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
      reinterpret_cast<const unsigned char*>(place.data()), place.size(), nullptr, bytes, subkey);
  return out;
}

// Values of earlier versions open, also one whose random nonce begins like
// the current format, and only with their key and place.
TEST(DataKeyTest, ValuesSealedByEarlierVersionsStillOpen) {
  const DataKey key = DataKey::Generate();
  // 0x01 equals the current format byte, so Open first tries AES-GCM, fails, and must fall back.
  // 0x00 and 0x7f go straight to the legacy path.
  for (unsigned char first : {0x00, 0x01, 0x7f}) {
    SCOPED_TRACE(static_cast<int>(first));
    const std::string sealed = SealAsEarlierVersions(key, "Paul Weber", "documents.text/1", first);
    EXPECT_EQ(key.Open(sealed, "documents.text/1"), "Paul Weber");
    EXPECT_EQ(key.Open(sealed, "documents.text/2"), std::nullopt);
    EXPECT_EQ(DataKey::Generate().Open(sealed, "documents.text/1"), std::nullopt);
  }
}

TEST(DataKeyTest, DigestsAndSignaturesDependOnTheKey) {
  const DataKey key = DataKey::Generate();
  // A key read from another key's text must give equal digests and accept that key's signatures.
  const DataKey same = DataKey::FromText(key.Text()).value();
  const DataKey other = DataKey::Generate();
  EXPECT_EQ(key.Digest("Paul Weber"), same.Digest("Paul Weber"));
  EXPECT_NE(key.Digest("Paul Weber"), other.Digest("Paul Weber"));
  const std::string signature = key.Sign("head 7");
  EXPECT_TRUE(same.Verify(signature, "head 7"));
  EXPECT_FALSE(key.Verify(signature, "head 8"));
  EXPECT_FALSE(other.Verify(signature, "head 7"));
  // A signature of the wrong size is refused before verification.
  EXPECT_FALSE(key.Verify("", "head 7"));
}

}  // namespace
}  // namespace devbackend

/*
 * Tests the minisign verifier against signatures made by a test key and by the minisign
 * command-line tool. Each test parses a public key and a signature, then checks either success or
 * the exact error text. The cases cover altered data, an altered trusted comment, a wrong key, a
 * forged key id, input fed in pieces, the accepted file forms and malformed keys and signatures.
 * The tool tests work in a folder of their own for each process and are skipped when
 * /usr/bin/minisign is not executable.
 */
#include "webframe/minisign.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "webframe/testing/minisign_test_key.h"

namespace webframe {
namespace {

using testing::MinisignTestKey;
using testing::to_base64;

// A view of the string's own bytes, not a copy, so it is valid only while `text`'s storage lives.
std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Binary mode keeps every byte as stored, so the parsers see line ends exactly as the tool wrote
// them.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// The temporary stream is closed at the end of the statement, so the file is complete before a
// later command reads it.
void write_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Used only for SCOPED_TRACE, so a failure inside a loop shows which algorithm it happened under.
const char* algorithm_name(MinisignAlgorithm algorithm) {
  return algorithm == MinisignAlgorithm::Legacy ? "legacy" : "prehashed";
}

// The key is expected to parse, so `value()` is used on it; a signature that fails to parse comes
// back through TRY as the Status, so error-text checks also cover parse errors.
Status verify(const MinisignTestKey& key, std::string_view signature_text, std::string_view message) {
  auto public_key = MinisignPublicKey::parse(key.public_key_file()).value();
  auto signature = TRY(MinisignSignature::parse(signature_text));
  return minisign_verify(public_key, signature, bytes_of(message));
}

// Each alteration has its own error: changed or empty data gives a mismatch, a changed trusted
// comment gives the altered-comment error, and a different key gives the key-id error.
TEST(MinisignTest, VerifiesBothAlgorithmsAndRefusesEveryAlteration) {
  const MinisignTestKey key;
  const MinisignTestKey other_key;
  const std::string message = "the installer's bytes\n";
  for (auto algorithm : {MinisignAlgorithm::Legacy, MinisignAlgorithm::Prehashed}) {
    SCOPED_TRACE(algorithm_name(algorithm));
    const std::string signature = key.sign(bytes_of(message), algorithm);
    auto parsed = MinisignSignature::parse(signature).value();
    EXPECT_EQ(parsed.algorithm, algorithm);
    EXPECT_EQ(parsed.key_id, key.key_id());
    EXPECT_EQ(parsed.trusted_comment, "timestamp:0\tfile:test");
    EXPECT_TRUE(verify(key, signature, message).ok());

    EXPECT_EQ(verify(key, signature, "the installer's bytes!\n").error().message(),
              "the signature does not match the signed data");
    // An empty message is still verified and fails the same way as changed data.
    EXPECT_EQ(verify(key, signature, "").error().message(), "the signature does not match the signed data");

    std::string altered_comment = signature;
    // 11 is the length of "timestamp:0". Only the comment changes, so the data still matches and
    // the refusal must come from the trusted-comment check.
    altered_comment.replace(altered_comment.find("timestamp:0"), 11, "timestamp:1");
    EXPECT_EQ(verify(key, altered_comment, message).error().message(),
              "the signature's trusted comment has been altered");

    // The key-id error names the signature's id first and the expected id second, both as
    // formatted by minisign_key_id_text.
    EXPECT_EQ(verify(other_key, signature, message).error().message(),
              "the signature was made with another key (key id " + minisign_key_id_text(key.key_id()) +
                  ", expected " + minisign_key_id_text(other_key.key_id()) + ")");
  }
}

// The forger's signature is relabelled with this key's id, so the id check passes and the refusal
// must come from the signature itself, reported as a data mismatch.
TEST(MinisignTest, ASignatureOfAnotherKeyUnderThisKeysIdIsRefused) {
  const MinisignTestKey key;
  const MinisignTestKey forger;
  auto signature = MinisignSignature::parse(forger.sign("payload")).value();
  signature.key_id = key.key_id();
  auto public_key = MinisignPublicKey::parse(key.public_key_file()).value();
  EXPECT_EQ(minisign_verify(public_key, signature, bytes_of("payload")).error().message(),
            "the signature does not match the signed data");
}

// 200000 bytes in 65536-byte pieces gives offsets 0, 65536, 131072 and 196608; the last piece is
// 200000 − 196608 = 3392 bytes. `finish()` must still accept it for both algorithms.
TEST(MinisignTest, TheVerifierTakesTheMessageInPieces) {
  const MinisignTestKey key;
  const std::string message(200000, 'x');
  for (auto algorithm : {MinisignAlgorithm::Legacy, MinisignAlgorithm::Prehashed}) {
    SCOPED_TRACE(algorithm_name(algorithm));
    MinisignVerifier verifier(MinisignPublicKey::parse(key.public_key_file()).value(),
                              MinisignSignature::parse(key.sign(bytes_of(message), algorithm)).value());
    for (size_t offset = 0; offset < message.size(); offset += 65536)
      verifier.update(bytes_of(std::string_view(message).substr(offset, 65536)));
    EXPECT_TRUE(verifier.finish().ok());
  }
}

TEST(MinisignTest, ReadsKeysAndSignaturesInTheirFileForms) {
  const MinisignTestKey key;
  const std::string file = key.public_key_file();
  // The configuration's form: the whole file in base64.
  auto from_base64 = MinisignPublicKey::from_base64(key.public_key_base64());
  ASSERT_TRUE(from_base64.ok()) << from_base64.error().message();
  EXPECT_EQ(from_base64.value().key_id, key.key_id());
  // The key line alone, and a file with Windows line ends.
  std::string key_line = file.substr(file.find('\n') + 1);
  EXPECT_TRUE(MinisignPublicKey::parse(key_line).ok());
  std::string crlf = file;
  // Only the first newline becomes CR LF, so the comment line ends in "\r".
  crlf.replace(crlf.find('\n'), 1, "\r\n");
  EXPECT_TRUE(MinisignPublicKey::parse(crlf).ok());

  // A signature file in base64, padded or not.
  const std::string signature = key.sign("m");
  std::string padded = to_base64(signature);
  // Cuts the trailing '=' padding. A string without padding comes out unchanged, so the two parses
  // would then test the same text.
  std::string unpadded = padded.substr(0, padded.find_last_not_of('=') + 1);
  EXPECT_TRUE(MinisignSignature::from_base64(padded).ok());
  EXPECT_TRUE(MinisignSignature::from_base64(unpadded).ok());
}

TEST(MinisignTest, RefusesMalformedKeysAndSignatures) {
  const MinisignTestKey key;
  const std::string key_file = key.public_key_file();
  // The first 56 characters of the key line. The "short" case keeps 52 of them, a whole number of
  // base64 groups, so that line decodes but has the wrong length.
  const std::string key_line = key_file.substr(key_file.find('\n') + 1, 56);
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  };
  // "other algorithm" decodes to 2 + 40 = 42 bytes, the same length as a 56-character key line, so
  // the length check passes and the algorithm check must refuse it.
  const Case keys[] = {
      {"empty", "", "invalid minisign public key: the key line is missing"},
      {"not base64", "untrusted comment: x\n%%%%\n", "invalid minisign public key: the key line is not base64"},
      {"short", "untrusted comment: x\n" + key_line.substr(0, 52) + "\n",
       "invalid minisign public key: the key line has the wrong length"},
      {"other algorithm", "untrusted comment: x\n" + to_base64("Ex" + std::string(40, 'k')) + "\n",
       "invalid minisign public key: unsupported signature algorithm"},
      {"trailing text", key_file + "more\n", "invalid minisign public key: unexpected text after the key line"},
  };
  for (const auto& c : keys) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MinisignPublicKey::parse(c.text).error().message(), c.error);
  }
  // The outer base64 layer is checked before any file parsing, and it has its own error text.
  EXPECT_EQ(MinisignPublicKey::from_base64("not base64!").error().message(), "invalid minisign public key: not base64");

  const std::string good = key.sign("m");
  std::istringstream lines(good);
  std::string untrusted, signature_line, trusted, global;
  std::getline(lines, untrusted);
  std::getline(lines, signature_line);
  std::getline(lines, trusted);
  std::getline(lines, global);
  // Each part gets its own newline, including the last, as in a real signature file.
  auto join = [](std::initializer_list<std::string> parts) {
    std::string text;
    for (const auto& part : parts) text += part + "\n";
    return text;
  };
  // In "other algorithm" the line decodes to 2 + 72 = 74 bytes, so only the algorithm can be what
  // is refused. The global line in "short global signature" decodes to just 5 bytes.
  const Case signatures[] = {
      {"three lines", join({untrusted, signature_line, trusted}), "invalid minisign signature: expected four lines"},
      {"no untrusted comment", join({"comment: x", signature_line, trusted, global}),
       "invalid minisign signature: the untrusted comment is missing"},
      {"no trusted comment", join({untrusted, signature_line, "comment: x", global}),
       "invalid minisign signature: the trusted comment is missing"},
      {"bad signature line", join({untrusted, "RUQ", trusted, global}),
       "invalid minisign signature: the signature line is not a base64 signature"},
      {"other algorithm", join({untrusted, to_base64("Ex" + std::string(72, 's')), trusted, global}),
       "invalid minisign signature: unsupported signature algorithm"},
      {"short global signature", join({untrusted, signature_line, trusted, to_base64("short")}),
       "invalid minisign signature: the global signature is not a base64 signature"},
  };
  for (const auto& c : signatures) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MinisignSignature::parse(c.text).error().message(), c.error);
  }
  // Blank lines after the four lines are accepted.
  EXPECT_TRUE(MinisignSignature::parse(good + "\n\n").ok());
}

// The minisign tool itself: its keys and signatures verify here, and the
// test key's signatures verify with it.
class MinisignToolTest : public ::testing::Test {
 protected:
  // The folder name carries the process id so that parallel test processes do not share a folder;
  // remove_all first clears anything left from a run with the same id.
  void SetUp() override {
    if (::access("/usr/bin/minisign", X_OK) != 0) GTEST_SKIP() << "minisign is not installed";
    dir_ = std::filesystem::temp_directory_path() / ("minisign_tool_test_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs through the shell with all output discarded and returns the raw std::system status, which
  // is zero on success.
  int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }
  std::string path(const char* name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

TEST_F(MinisignToolTest, VerifiesWhatTheToolSigned) {
  // -W makes a key pair without a password, so no prompt blocks the test.
  ASSERT_EQ(run("minisign -G -W -p " + path("key.pub") + " -s " + path("key.sec")), 0);
  const std::string message(300000, 'u');
  write_file(path("installer"), message);
  // With no -x the signature goes to installer.minisig, which is read back below as the prehashed
  // one; -l with -x writes the legacy form to legacy.sig.
  ASSERT_EQ(run("minisign -S -s " + path("key.sec") + " -m " + path("installer") + " -t 'release 1.2.0'"), 0);
  ASSERT_EQ(run("minisign -S -l -s " + path("key.sec") + " -m " + path("installer") + " -x " + path("legacy.sig")),
            0);

  const std::string key_file = read_file(path("key.pub"));
  auto key = MinisignPublicKey::parse(key_file);
  ASSERT_TRUE(key.ok()) << key.error().message();
  // The tool names the key id at the end of the comment line, without
  // leading zeros.
  const std::string comment = key_file.substr(0, key_file.find('\n'));
  // The id is the last word of the comment line. The tool leaves out leading zeros, so it is
  // padded to 16 digits: a 13-digit id gets 3 zeros. The min keeps the count from wrapping if the
  // word is longer than 16.
  std::string tool_id = comment.substr(comment.rfind(' ') + 1);
  tool_id.insert(0, 16 - std::min<size_t>(16, tool_id.size()), '0');
  EXPECT_EQ(tool_id, minisign_key_id_text(key.value().key_id)) << comment;

  auto prehashed = MinisignSignature::parse(read_file(path("installer.minisig")));
  ASSERT_TRUE(prehashed.ok()) << prehashed.error().message();
  EXPECT_EQ(prehashed.value().algorithm, MinisignAlgorithm::Prehashed);
  EXPECT_EQ(prehashed.value().trusted_comment, "release 1.2.0");
  EXPECT_TRUE(minisign_verify_file(key.value(), prehashed.value(), path("installer")).ok());

  auto legacy = MinisignSignature::parse(read_file(path("legacy.sig")));
  ASSERT_TRUE(legacy.ok()) << legacy.error().message();
  EXPECT_EQ(legacy.value().algorithm, MinisignAlgorithm::Legacy);
  EXPECT_TRUE(minisign_verify_file(key.value(), legacy.value(), path("installer")).ok());

  // Both signatures were made before this change, so the prehashed one must now fail over the
  // whole file.
  write_file(path("installer"), message + "!");
  EXPECT_EQ(minisign_verify_file(key.value(), prehashed.value(), path("installer")).error().message(),
            "the signature does not match the signed data");
  // A file that cannot be opened gives an error naming the path and the system's error text.
  EXPECT_EQ(minisign_verify_file(key.value(), prehashed.value(), path("missing")).error().message(),
            "open " + path("missing") + ": No such file or directory");
}

// Checks the other direction: the tool must accept the test key's signatures. Both algorithms
// write the same file.minisig, which the tool finds next to `file`.
TEST_F(MinisignToolTest, TheToolVerifiesTheTestKeysSignatures) {
  const MinisignTestKey key;
  write_file(path("key.pub"), key.public_key_file());
  write_file(path("file"), "signed by a test key");
  for (auto algorithm : {MinisignAlgorithm::Legacy, MinisignAlgorithm::Prehashed}) {
    SCOPED_TRACE(algorithm_name(algorithm));
    write_file(path("file.minisig"), key.sign(bytes_of("signed by a test key"), algorithm));
    EXPECT_EQ(run("minisign -V -p " + path("key.pub") + " -m " + path("file")), 0);
  }
  // The last signature written (prehashed) no longer matches, so the tool must exit non-zero.
  write_file(path("file"), "altered");
  EXPECT_NE(run("minisign -V -p " + path("key.pub") + " -m " + path("file")), 0);
}

}  // namespace
}  // namespace webframe

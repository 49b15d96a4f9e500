#include "storage/log_proof.h"

#include <sodium.h>

#include <cstdio>

#include "core/json.h"

namespace devbackend {
namespace {

constexpr std::string_view kEntryName = "processing-log-head";

std::string Base64(const std::string& bytes) {
  constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;
  std::string out(sodium_base64_encoded_len(bytes.size(), kVariant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), kVariant);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::optional<std::string> FromBase64(const std::string& text) {
  std::string out(text.size(), '\0');
  size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

std::string ProofText(const LogProof& p) {
  return DumpJson(
      Json{{"seq", p.seq}, {"digest", Base64(p.digest)}, {"chain_key", Base64(p.chain_key)}});
}

std::optional<LogProof> ParseProof(const std::string& text) {
  const Json j = Json::parse(text, nullptr, false);
  if (!j.is_object() || !j.contains("seq") || !j["seq"].is_number_integer() ||
      !j.contains("digest") || !j["digest"].is_string() || !j.contains("chain_key") ||
      !j["chain_key"].is_string()) {
    return std::nullopt;
  }
  auto digest = FromBase64(j["digest"].get<std::string>());
  auto chain_key = FromBase64(j["chain_key"].get<std::string>());
  if (!digest || !chain_key) return std::nullopt;
  return LogProof{j["seq"].get<int64_t>(), std::move(*digest), std::move(*chain_key)};
}

ApiError NoStore() { return CredentialStoreUnavailable("none is open"); }

}  // namespace

ErrorOr<std::optional<LogProof>> ReadLogProof(SecretStore* store) {
  if (!store) return NoStore();
  const std::optional<std::string> text = TRY(store->Read(kEntryName));
  if (!text) return std::optional<LogProof>();
  // Nothing but this file writes the entry; one that does not read is
  // damaged, and proves no log right.
  return std::optional<LogProof>(ParseProof(*text).value_or(LogProof{-1, {}, {}}));
}

Status WriteLogProof(SecretStore* store, const LogProof& proof) {
  if (!store) return NoStore();
  return store->Write(kEntryName, ProofText(proof));
}

Status RemoveLogProof(SecretStore* store) {
  if (!store) return NoStore();
  return store->Remove(kEntryName);
}

void ProveAfterCommit(Connection& c, LogProof proof) {
  c.AfterCommit([store = c.secrets(), proof = std::move(proof)] {
    if (auto written = WriteLogProof(store, proof); !written.ok()) {
      std::fprintf(stderr, "ERROR: the processing log's newest entry %lld is not proven: %s\n",
                   static_cast<long long>(proof.seq), written.error().detail.c_str());
    }
  });
}

}  // namespace devbackend

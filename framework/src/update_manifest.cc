/*
 * Turns the body an update endpoint answered with into an offer for one platform, or into no offer
 * when the manifest's version is not newer than the running one. A file-local helper reads
 * optional string members, so a missing member and a non-string one are treated alike. The whole
 * parsed manifest travels with the offer, so callers can read members this code does not know.
 */
#include "update_manifest.h"

namespace webframe {
namespace {

std::optional<std::string> string_member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

ErrorOr<std::optional<UpdateOffer>> read_update_manifest(std::string_view endpoint, std::string_view body,
                                                         const SemVer& current, std::string_view target) {
  // With exceptions disabled, malformed text gives a discarded value instead of throwing, and the
  // check below turns that into an error.
  Json manifest = Json::parse(body, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object())
    return Error("the update endpoint " + std::string(endpoint) + " did not answer with an update manifest");

  auto version_text = string_member(manifest, "version");
  if (!version_text) return Error("the update manifest has no `version`");
  auto version = SemVer::parse(*version_text);
  if (version.is_error()) return Error("the update manifest's version is not valid: " + version.error().message());
  // The version is compared before any platform entry is read, so an equal or older version yields
  // no offer even when this platform has no entry.
  if (version.value() <= current) return std::optional<UpdateOffer>();

  auto platforms = manifest.find("platforms");
  const Json* entry = nullptr;
  if (platforms != manifest.end() && platforms->is_object()) {
    auto found = platforms->find(std::string(target));
    if (found != platforms->end()) entry = &*found;
  }
  // A missing platforms object, a missing or non-object entry, or a url or signature that is
  // missing or not a string all lead to the same error below.
  std::optional<std::string> url = entry && entry->is_object() ? string_member(*entry, "url") : std::nullopt;
  std::optional<std::string> signature = entry && entry->is_object() ? string_member(*entry, "signature") : std::nullopt;
  if (!url || !signature)
    return Error("the update manifest offers nothing for the platform `" + std::string(target) + "`");

  UpdateOffer offer;
  // The version text is kept as the manifest wrote it, not as the parsed SemVer would print it.
  offer.version = std::move(*version_text);
  offer.notes = string_member(manifest, "notes");
  offer.pub_date = string_member(manifest, "pub_date");
  offer.download_url = std::move(*url);
  offer.signature = std::move(*signature);
  offer.manifest = std::move(manifest);
  return std::optional<UpdateOffer>(std::move(offer));
}

}  // namespace webframe

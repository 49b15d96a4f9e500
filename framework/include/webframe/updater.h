// The updater plugin: signed native updates.
//
// Settings (the plugin settings "updater" of the application configuration):
//   {
//     "endpoints": ["https://example.org/latest.json"],   // asked in order
//     "pubkey": "<base64 of a minisign public-key file>",
//     "windows": {"installMode": "passive"}               // not used here
//   }
//
// An endpoint answers with the update manifest:
//   {
//     "version": "1.2.0",              // semantic version
//     "notes": "…",                    // optional
//     "pub_date": "2026-01-31T12:00:00Z",  // optional
//     "platforms": {
//       "linux-x86_64": {"url": "https://…", "signature": "<base64 of a minisign signature file>"}
//     }
//   }
// (status 204 means: nothing offered). The manifest offers an update when its
// version is newer, in semantic-version order, than the application's package
// version; only then must it carry an entry for this platform.
//
// An update is an installer program. Installing it downloads it into a fresh
// directory that only this user may enter, verifies that file's signature
// with the configured key, runs the before-exit action, starts the installer
// detached from this process and ends the process with exit status 0 at once
// (the application's exit handling does not run). Nothing is started unless
// its signature verified.
//
// Every request is https only, through the environment's proxy when one is
// set, with TLS verification on (see webframe/http_client.h).
//
//   auto builder = TRY(webframe::updater_builder(app));
//   builder.on_before_exit([app] { stop_services(app); });
//   auto updater = TRY(std::move(builder).build());
//   std::shared_ptr<webframe::Update> update = TRY(updater.check());   // null: none
//   if (update) return update->download_and_install(on_piece, on_finished);  // a failure
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webframe/app_handle.h"
#include "webframe/builder.h"
#include "webframe/http_client.h"
#include "webframe/json.h"
#include "webframe/minisign.h"
#include "webframe/semver.h"
#include "webframe/status.h"

namespace webframe {

inline constexpr const char* kUpdaterPluginName = "updater";
inline constexpr const char* kInsecureUpdaterEndpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";

struct UpdaterPluginOptions {
  // PEM certificates trusted in place of the system's store, for tests that
  // serve updates with a throwaway certificate authority.
  std::optional<std::string> TEST_trusted_roots_pem;
};

// Adds the plugin "updater" to `builder` (at this position of the plugin
// order) and the state through which `updater_builder` finds it. Building
// the application fails when the settings are missing or invalid.
void add_updater_plugin(Builder& builder, UpdaterPluginOptions options = {});

// Runs on the thread that installs, right before the installer starts.
using BeforeExitAction = std::function<void()>;
// Per received piece of a download: the piece's length and the announced
// total (the response's Content-Length), when there is one.
using DownloadChunkCallback = std::function<void(size_t chunk_length, std::optional<uint64_t> total)>;
using DownloadFinishedCallback = std::function<void()>;

// The platform key of this build in the manifest's `platforms` ("linux-x86_64").
std::string_view update_target();

// An offered update, as a check found it. It carries everything its
// installation needs (the updater's settings and before-exit action).
class Update {
 public:
  // The manifest's version text, as it stands.
  const std::string& version() const { return version_; }
  const SemVer& current_version() const { return current_version_; }
  // The manifest's `notes`, when a string.
  const std::optional<std::string>& notes() const { return notes_; }
  // The manifest's `pub_date`, when a string.
  const std::optional<std::string>& pub_date() const { return pub_date_; }
  // The whole manifest as received.
  const Json& raw_json() const { return raw_json_; }
  const std::string& download_url() const { return download_url_; }

  // Downloads the installer and installs it (see the top of this file).
  // Returns only when it fails, always before the before-exit action, and
  // then leaves no file behind; once the installer starts, the process ends.
  // A download answered with a status outside 200-299 fails with
  // "`Download request failed with status: <code> <reason>`" and calls
  // neither callback.
  [[nodiscard]] Error download_and_install(const DownloadChunkCallback& on_chunk,
                                           const DownloadFinishedCallback& on_finished);

 private:
  friend class Updater;
  Update() = default;

  std::string version_;
  SemVer current_version_;
  std::optional<std::string> notes_;
  std::optional<std::string> pub_date_;
  Json raw_json_;
  std::string download_url_;
  std::string signature_;
  MinisignPublicKey public_key_;
  HttpClientOptions client_;
  BeforeExitAction before_exit_;
};

class UpdaterBuilder;
ErrorOr<UpdaterBuilder> updater_builder(const AppHandle& app);

class Updater {
 public:
  // Asks the endpoints in order until one answers: null when it offers no
  // newer version, else the update. Fails when no endpoint gives a valid
  // manifest, with the reason of the last one.
  ErrorOr<std::shared_ptr<Update>> check() const;

 private:
  friend class UpdaterBuilder;
  friend ErrorOr<UpdaterBuilder> updater_builder(const AppHandle& app);
  Updater() = default;

  std::vector<std::string> endpoints_;
  MinisignPublicKey public_key_;
  SemVer current_version_;
  HttpClientOptions client_;
  BeforeExitAction before_exit_;
};

class UpdaterBuilder {
 public:
  // Replaces the endpoint list. Fails, keeping the list, when an address is
  // not an absolute URL or not https (kInsecureUpdaterEndpoint).
  Status set_endpoints(std::vector<std::string> endpoints);
  // Replaces the before-exit action; the one set last is the only one that
  // runs. The preset action runs the application's pre-exit clean-up.
  UpdaterBuilder& on_before_exit(BeforeExitAction action);
  // Fails when there is no endpoint.
  ErrorOr<Updater> build() &&;

 private:
  friend ErrorOr<UpdaterBuilder> updater_builder(const AppHandle& app);
  UpdaterBuilder() = default;

  Updater updater_;
};

// A builder preset from the application's updater settings. Fails when the
// plugin is not registered.
ErrorOr<UpdaterBuilder> updater_builder(const AppHandle& app);

}  // namespace webframe

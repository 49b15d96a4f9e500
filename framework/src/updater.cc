/*
 * Configures and runs the update check. The plugin validates the updater settings when the
 * application is built, and updater_builder reads them again into an Updater, which the caller may
 * adjust before build. check asks each endpoint in turn over HTTPS and turns the first usable
 * manifest into an Update that carries everything needed to download and verify the installer.
 * Plain-http or unparsable endpoints are refused, and build refuses an empty list, so an Updater
 * from build has at least one HTTPS endpoint.
 */
#include "webframe/updater.h"

#include <chrono>

#include "webframe/plugin.h"
#include "webframe/url.h"
#include "update_manifest.h"

namespace webframe {
namespace {

using namespace std::chrono_literals;

constexpr auto kCheckTimeout = 30s;
constexpr auto kConnectTimeout = 30s;
constexpr const char* kNoEndpoints = "Updater does not have any endpoints set.";

// What the application registered along with the plugin.
struct UpdaterPluginState {
  // Its presence in the application state is how updater_builder knows the plugin was registered.
  UpdaterPluginOptions options;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  MinisignPublicKey public_key;
};

// A parse failure is passed on unchanged, so a relative address reports the parser's "invalid
// URL:" message.
Status validate_endpoint(const std::string& endpoint) {
  auto url = TRY(Url::parse(endpoint));
  if (url.scheme != "https") return Error(kInsecureUpdaterEndpoint);
  return {};
}

Status validate_endpoints(const std::vector<std::string>& endpoints) {
  // Stops at the first bad endpoint and reports only that one.
  for (const auto& endpoint : endpoints) TRY(validate_endpoint(endpoint));
  return {};
}

// The Windows install mode ("windows") has no meaning for the installer
// programs of this platform and is not read.
ErrorOr<UpdaterSettings> read_updater_settings(const AppContext& context) {
  const auto& plugins = context.config.plugin_settings;
  auto it = plugins.find(kUpdaterPluginName);
  if (it == plugins.end() || !it->second.is_object())
    return Error("updater: the application configuration has no updater settings");
  const Json& settings = it->second;

  UpdaterSettings result;
  const Json* endpoints = settings.contains("endpoints") ? &settings["endpoints"] : nullptr;
  // A missing key, a non-array value and any non-string element below all give the same message.
  if (!endpoints || !endpoints->is_array()) return Error("updater: `endpoints` must be a list of URLs");
  for (const auto& endpoint : *endpoints) {
    if (!endpoint.is_string()) return Error("updater: `endpoints` must be a list of URLs");
    result.endpoints.push_back(endpoint.get<std::string>());
  }
  if (auto valid = validate_endpoints(result.endpoints); valid.is_error())
    return Error("updater: " + valid.error().message());

  if (!settings.contains("pubkey") || !settings["pubkey"].is_string())
    return Error("updater: `pubkey` must be the base64 text of a minisign public key");
  // Decoding and key errors keep their own text behind the updater prefix.
  auto key = MinisignPublicKey::from_base64(settings["pubkey"].get<std::string>());
  if (key.is_error()) return Error("updater: " + key.error().message());
  result.public_key = key.release_value();
  return result;
}

class UpdaterPlugin : public Plugin {
 public:
  std::string_view name() const override { return kUpdaterPluginName; }
  Status init(const AppHandle& app) override {
    // Reading the settings here makes a misconfigured application fail to build instead of failing
    // at its first check. The result is discarded and read again by updater_builder.
    TRY(read_updater_settings(app.context()));
    return {};
  }
};

}  // namespace

// Gives the key looked up in a manifest's platforms object, chosen from the architecture being
// compiled for; any other architecture fails to compile.
std::string_view update_target() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#else
#error "no update target for this architecture"
#endif
}

void add_updater_plugin(Builder& builder, UpdaterPluginOptions options) {
  builder.plugin(std::make_shared<UpdaterPlugin>());
  // The options become application state, which updater_builder looks up to confirm the plugin is
  // present.
  builder.manage<UpdaterPluginState>(std::move(options));
}

ErrorOr<UpdaterBuilder> updater_builder(const AppHandle& app) {
  const auto* state = app.try_state<UpdaterPluginState>();
  if (!state) return Error("the updater plugin is not registered");
  auto settings = TRY(read_updater_settings(app.context()));

  UpdaterBuilder builder;
  Updater& updater = builder.updater_;
  updater.endpoints_ = std::move(settings.endpoints);
  updater.public_key_ = settings.public_key;
  updater.current_version_ = app.package_info().version;
  // Both the check client and the copy kept in each Update refuse non-HTTPS addresses. The extra
  // trusted roots let a test server's own certificate be accepted.
  updater.client_.https_only = true;
  updater.client_.connect_timeout = kConnectTimeout;
  updater.client_.trusted_roots_pem = state->options.TEST_trusted_roots_pem;
  // The lambda captures a copy of the handle, so the default before-exit action does not refer to
  // this function's parameter.
  updater.before_exit_ = [app] { app.cleanup_before_exit(); };
  return builder;
}

// Validation runs before the move, so a refused list leaves the current endpoints untouched. An
// empty list passes here, and build refuses it.
Status UpdaterBuilder::set_endpoints(std::vector<std::string> endpoints) {
  TRY(validate_endpoints(endpoints));
  updater_.endpoints_ = std::move(endpoints);
  return {};
}

UpdaterBuilder& UpdaterBuilder::on_before_exit(BeforeExitAction action) {
  updater_.before_exit_ = std::move(action);
  return *this;
}

// Rvalue-qualified: the builder is consumed, so callers write std::move(builder).build().
ErrorOr<Updater> UpdaterBuilder::build() && {
  if (updater_.endpoints_.empty()) return Error(kNoEndpoints);
  return std::move(updater_);
}

ErrorOr<std::shared_ptr<Update>> Updater::check() const {
  // The check's own timeout and JSON Accept header go on a copy; client_ stays as it was for the
  // later download.
  HttpClientOptions options = client_;
  options.timeout = kCheckTimeout;
  options.headers.push_back("Accept: application/json");
  auto client = TRY(HttpClient::create(std::move(options)));

  // Every endpoint is asked until one gives a manifest; the error of the
  // last one is the answer when none does.
  std::optional<Error> failure;
  for (const auto& endpoint : endpoints_) {
    auto response = client.get(endpoint);
    if (response.is_error()) {
      failure = response.release_error();
      continue;
    }
    const long status = response.value().status;
    // 204 No Content ends the search with no update, and later endpoints are not asked.
    if (status == 204) return std::shared_ptr<Update>();
    if (status < 200 || status > 299) {
      failure = Error("the update endpoint " + endpoint + " answered with status " + http_status_text(status));
      continue;
    }
    auto offer = read_update_manifest(endpoint, response.value().body, current_version_, update_target());
    if (offer.is_error()) {
      failure = offer.release_error();
      continue;
    }
    // A version that is not newer also ends the search without asking further endpoints.
    if (!offer.value()) return std::shared_ptr<Update>();

    auto update = std::shared_ptr<Update>(new Update());
    update->version_ = std::move(offer.value()->version);
    update->current_version_ = current_version_;
    update->notes_ = std::move(offer.value()->notes);
    update->pub_date_ = std::move(offer.value()->pub_date);
    update->raw_json_ = std::move(offer.value()->manifest);
    update->download_url_ = std::move(offer.value()->download_url);
    update->signature_ = std::move(offer.value()->signature);
    update->public_key_ = public_key_;
    // The Update gets the base client options, without the check's timeout and Accept header.
    update->client_ = client_;
    update->before_exit_ = before_exit_;
    return update;
  }
  // This is reached only when every endpoint failed. The fallback message applies only when the
  // list was empty.
  return failure.value_or(Error(kNoEndpoints));
}

}  // namespace webframe

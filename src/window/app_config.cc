#include "window/app_config.h"

#include "window/main_window.h"

namespace tavrin {
namespace {

// Every source is the page's own origin, inline data, or nothing; connect-src
// adds the command bridge's custom scheme, written as its name and ":". The
// bridge has no http origin. WebKitGTK enforces this policy on the asset
// scheme's responses, so without the scheme here the page's calls would be
// blocked before they reach the host.
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "font-src 'self' data:; connect-src 'self' ipc:; object-src 'none'; base-uri 'self'; "
    "frame-src 'none'; form-action 'self'; frame-ancestors 'none'";

// Base64 of the minisign public-key file (comment line with the key id, then
// the key line) whose secret key signs the update installers. The secret key
// never enters this repository; whoever signs releases replaces this value
// with the base64 of their own key's .pub file.
constexpr const char* kUpdaterPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IEFGRDVENzczRDI2ODhGRTIKUldUaWoyalNjOWZWcjFpYit6Z3d4Znp6aldQ"
    "ZmNvUHJIS0xwTSt0dEVOSGxpekx0Y2cyeWVVd1EK";

}  // namespace

webframe::ErrorOr<ApplicationConfig> build_application_config() {
  ApplicationConfig config;
  config.product_name = kProductName;
  config.version = TAVRIN_APP_VERSION;
  config.identifier = "app.tavrin.native";
  // The configured main window opens on the boot page with the recipe of
  // every rebuild.
  config.windows = {main_window_recipe(kBootPage)};
  config.security.csp = kContentSecurityPolicy;
  config.build.dev_url = TRY(webframe::Url::parse("http://localhost:5173/"));
  config.build.frontend_dist = "../frontend/dist";
  config.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                  "icons/icon.ico"};
  config.plugins.emplace("updater", webframe::Json{
                                        {"endpoints", {"https://download.tavrin.app/latest.json"}},
                                        {"pubkey", kUpdaterPublicKey},
                                        {"windows", {{"installMode", "passive"}}},
                                    });
  return config;
}

webframe::ErrorOr<webframe::PackageInfo> build_package_info(const ApplicationConfig& config) {
  webframe::PackageInfo package;
  package.name = config.product_name.value_or(kProductName);
  package.version = TRY(webframe::SemVer::parse(config.version.value_or("")));
  package.authors = "Tavrin";
  package.description = "Local-first document anonymization for LLM workflows";
  package.short_name = "tavrin";
  return package;
}

webframe::AppConfig framework_config(const ApplicationConfig& config) {
  webframe::AppConfig app;
  app.product_name = config.product_name;
  app.version = config.version;
  app.identifier = config.identifier;
  app.windows = config.windows;
  app.csp = config.security.csp;
  app.bridge_global = kBridgeGlobal;
  for (const auto& [name, settings] : config.plugins) app.plugin_settings.emplace(name, settings);
  return app;
}

}  // namespace tavrin

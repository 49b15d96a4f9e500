// The application's compiled-in configuration: one constant record, plus the
// package information. Built once, when the application context is built,
// and read-only afterwards.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "webframe/context.h"
#include "webframe/json.h"
#include "webframe/semver.h"
#include "webframe/status.h"
#include "webframe/url.h"
#include "webframe/window.h"

namespace tavrin {

struct SecurityConfig {
  // The content-security policy, one text.
  std::string csp;
  // Hashes of the embedded scripts (and nonces) are added before sending.
  bool csp_additions = true;
  bool freeze_prototype = false;
  // Pages loading local files by path.
  bool asset_protocol = false;
};

struct BuildConfig {
  webframe::Url dev_url;
  // The built frontend, relative to the host's source directory.
  std::string frontend_dist;
};

struct ApplicationConfig {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
  std::vector<webframe::WindowRecipe> windows;
  SecurityConfig security;
  // The framework's page interface is reached only through the bridge's own
  // page object; no tray icon.
  bool global_page_object = false;
  bool tray_icon = false;
  BuildConfig build;
  // Packaging only; the running host does not read them.
  std::vector<std::string> icons;
  // Plugin name -> settings object; only the updater has settings.
  std::map<std::string, webframe::Json, std::less<>> plugins;
};

// The product name, the main window's label and the window title.
inline constexpr const char* kProductName = "Tavrin";
inline constexpr const char* kMainWindowLabel = "main";
// Name of the page-side bridge object on `window`.
inline constexpr const char* kBridgeGlobal = "__TAVRIN_IPC__";

// Builds the configuration. Fails only when a compiled-in text does not parse
// (the development server address), which the values here never do.
webframe::ErrorOr<ApplicationConfig> build_application_config();

// Builds the package information; fails when the version is not a semantic
// version.
webframe::ErrorOr<webframe::PackageInfo> build_package_info(const ApplicationConfig& config);

// What the framework takes of the configuration.
webframe::AppConfig framework_config(const ApplicationConfig& config);

}  // namespace tavrin

// The application context: everything compiled into an application that the
// framework needs, handed over whole when the application is built and
// immutable afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "webframe/access_grant.h"
#include "webframe/asset_provider.h"
#include "webframe/json.h"
#include "webframe/semver.h"
#include "webframe/window.h"

namespace webframe {

struct AppConfig {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  // Reverse-domain application identifier; names the persistent webview
  // profile and the single-instance rendezvous.
  std::string identifier;
  // Windows opened when the event loop starts, in this order, before the
  // set-up hook runs.
  std::vector<WindowRecipe> windows;
  // Content-security policy sent with every HTML page served at the asset
  // origin (with the provider's hashes added). None: no policy header.
  std::optional<std::string> csp;
  // Name of the property the page side of the command bridge is installed
  // under on `window` in the top frame of every page ("__MYAPP_IPC__").
  std::string bridge_global = "__WEBFRAME_IPC__";
  // Plugin name -> the plugin's settings object.
  std::map<std::string, Json, std::less<>> plugin_settings;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string short_name;
};

// Straight RGBA, 8 bits per channel, rows top to bottom; borrowed constant data.
struct Icon {
  uint32_t width = 0, height = 0;
  std::span<const uint8_t> rgba;
};

struct AppContext {
  AppConfig config;
  PackageInfo package;
  std::shared_ptr<AssetProvider> assets;
  std::optional<Icon> default_window_icon;
  AccessGrant grant;
};

}  // namespace webframe

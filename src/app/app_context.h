#pragma once

#include <string>
#include <string_view>

#include "src/app/asset_table.h"
#include "src/app/permissions.h"
#include "src/app/window_icon.h"

namespace gravenholt {

inline constexpr std::string_view product_name = "Gravenholt Updater";

// What the shell reads of the application's settings.
struct AppSettings {
  std::string security_policy;
  bool global_api_injection = true;
};

// Everything the window shell must know about the application before it opens a window.
struct AppContext {
  AppSettings settings;
  AssetTable assets;
  WindowIcon default_window_icon;
  AppPermissions permissions;
};

// The policy of every page: own-origin scripts, styles and connections; images also as data
// addresses; the website frame only from the site and its sub-domains over https.
std::string security_policy(std::string_view site_host);

AppContext build_app_context(AssetTable assets);

}  // namespace gravenholt

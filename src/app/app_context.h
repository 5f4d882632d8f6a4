#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "src/app/asset_table.h"
#include "src/app/permissions.h"
#include "src/app/window_icon.h"

namespace gravenholt {

inline constexpr std::string_view product_name = "Gravenholt Updater";
inline constexpr std::string_view app_version = "0.7.0";

struct AppSettings {
  std::string product_name;
  std::string executable_name;
  std::string version;
  std::string identifier;
  std::string security_policy;
  std::string page_folder;
  std::vector<std::string> bundle_icons;
  bool global_api_injection = true;
};

struct SemanticVersion {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;
  auto operator<=>(const SemanticVersion&) const = default;
};

struct AppIdentity {
  std::string name;
  SemanticVersion version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

// Everything the window shell must know about the application before it opens a window.
struct AppContext {
  AppSettings settings;
  AppIdentity identity;
  AssetTable assets;
  WindowIcon default_window_icon;
  AppPermissions permissions;
};

// The policy of every page: own-origin scripts, styles and connections; images also as data
// addresses; the website frame only from the site and its sub-domains over https.
std::string security_policy(std::string_view site_host);

AppContext build_app_context(AssetTable assets);

}  // namespace gravenholt

#pragma once

#include <string>
#include <string_view>

#include "src/shell/asset_table.h"
#include "src/shell/permissions.h"
#include "src/shell/window_icon.h"
#include "src/util/semantic_version.h"

namespace gravenholt::shell {

// What the shell reads of the application's settings.
struct AppSettings {
  std::string product_name;
  std::string version;
  std::string identifier;       // reverse-domain; names the program's folders
  std::string security_policy;  // of every HTML page
  bool global_api_injection = true;

  bool operator==(const AppSettings&) const = default;
};

// The application as a package: what the shell answers when a page asks who it runs.
struct AppIdentity {
  std::string name;
  SemVer version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;

  bool operator==(const AppIdentity&) const = default;
};

// Everything the window shell must know about the application before it opens a window.
struct AppContext {
  AppSettings settings;
  AppIdentity identity;
  AssetTable assets;
  WindowIcon default_window_icon;
  AppPermissions permissions;
};

}  // namespace gravenholt::shell

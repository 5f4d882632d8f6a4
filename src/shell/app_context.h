#pragma once

#include <string>

#include "src/shell/asset_table.h"
#include "src/shell/permissions.h"
#include "src/shell/window_icon.h"

namespace gravenholt::shell {

// What the shell reads of the application's settings.
struct AppSettings {
  std::string security_policy;  // of every HTML page
  bool global_api_injection = true;
};

// Everything the window shell must know about the application before it opens a window.
struct AppContext {
  AppSettings settings;
  AssetTable assets;
  WindowIcon default_window_icon;
  AppPermissions permissions;
};

}  // namespace gravenholt::shell

#pragma once

#include <string>
#include <string_view>

#include "src/shell/app_context.h"

namespace gravenholt {

inline constexpr std::string_view product_name = "Gravenholt Updater";
inline constexpr std::string_view main_window_label = "main";

// The policy of every page: own-origin scripts, styles and connections; images also as data
// addresses; the website frame only from the site and its sub-domains over https.
std::string security_policy(std::string_view site_host);

// The main window's shell commands (event listen and unlisten, opening an address) and the
// addresses its opener may hand to the browser.
shell::AppPermissions main_window_permissions();

// The page folder and the first image of the application icon, generated when the program is
// built.
shell::AssetTable embedded_asset_table();
shell::WindowIcon default_window_icon();

shell::AppContext build_app_context(shell::AssetTable assets);
// The smoke-test run's context: the normal run's, member for member.
shell::AppContext build_smoke_app_context(shell::AssetTable assets);

}  // namespace gravenholt

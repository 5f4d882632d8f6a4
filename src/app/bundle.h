#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "src/shell/app_context.h"

namespace gravenholt {

inline constexpr std::string_view product_name = "Gravenholt Updater";
inline constexpr std::string_view main_window_label = "main";

// The policy of every page: own-origin scripts, styles and connections; images also as data
// addresses; the website frame only from the site and its sub-domains over https.
std::string security_policy(std::string_view site_host);

// Who the application is, with `version_text` read as a semantic version; fails when it is none.
[[nodiscard]] std::expected<shell::AppIdentity, std::string> app_identity(std::string_view version_text);

// The permission catalogue and the windows' grants, resolved from the permission file
// (permissions.json) compiled into the program.
[[nodiscard]] std::expected<shell::AppPermissions, std::string> app_permissions();

// The permission file, the page folder and the first image of the application icon, generated
// when the program is built.
shell::PermissionData embedded_permission_data();
shell::AssetTable embedded_asset_table();
shell::WindowIcon default_window_icon();

// Fails only when a value compiled into the program is unusable (the version, the permission
// file), a condition start-up cannot go on from.
[[nodiscard]] std::expected<shell::AppContext, std::string> build_app_context(shell::AssetTable assets);
// The smoke-test run's context: the normal run's, member for member.
[[nodiscard]] std::expected<shell::AppContext, std::string> build_smoke_app_context(shell::AssetTable assets);

}  // namespace gravenholt

#include "src/app/bundle.h"

#include <utility>

#include "build_settings.h"

namespace gravenholt {

std::string security_policy(std::string_view site_host) {
  const std::string host(site_host);
  // The shell carries command calls through its message handler, not over the network, so
  // connect-src names no endpoint besides the own origin.
  return "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; frame-src https://" + host +
         " https://*." + host + "; connect-src 'self'";
}

shell::AppPermissions main_window_permissions() {
  return shell::AppPermissions{
      .granted_windows = {std::string(main_window_label)},
      .granted_commands = {"plugin:event|listen", "plugin:event|unlisten", "plugin:opener|open_url"},
      .opener_url_scope = {"mailto:*", "tel:*", "http://*", "https://*"},
  };
}

shell::AppContext build_app_context(shell::AssetTable assets) {
  shell::AppSettings settings{
      .security_policy = security_policy(build::site_host),
      .global_api_injection = true,
  };
  return shell::AppContext{std::move(settings), assets, default_window_icon(), main_window_permissions()};
}

shell::AppContext build_smoke_app_context(shell::AssetTable assets) { return build_app_context(assets); }

}  // namespace gravenholt

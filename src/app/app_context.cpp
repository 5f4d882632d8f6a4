#include "src/app/app_context.h"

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

AppContext build_app_context(AssetTable assets) {
  AppSettings settings{
      .product_name = std::string(product_name),
      .executable_name = "gravenholt-updater",
      .version = std::string(app_version),
      .identifier = std::string(build::app_identifier),
      .security_policy = security_policy(build::site_host),
      .page_folder = "../renderer",
      .bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                       "icons/icon.ico"},
      .global_api_injection = true,
  };
  AppIdentity identity{
      .name = settings.product_name,
      .version = {0, 7, 0},
      .authors = "Gravenholt",
      .description = "Windows 7+ compatible updater for Gravenholt",
      .package_name = "gravenholt-launcher",
  };
  return AppContext{std::move(settings), std::move(identity), assets, default_window_icon(), main_window_permissions()};
}

}  // namespace gravenholt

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
      .security_policy = security_policy(build::site_host),
      .global_api_injection = true,
  };
  return AppContext{std::move(settings), assets, default_window_icon(), main_window_permissions()};
}

}  // namespace gravenholt

/*
 * Assembles what the shell needs before it opens a window. The settings come from build constants,
 * with the policy built from the site host; the identity is parsed from the version text; the
 * permissions are resolved from the permission data compiled in. build_app_context runs these
 * steps in order and returns the first error either step reports. The smoke-test context comes
 * from the same path.
 */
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

std::expected<shell::AppIdentity, std::string> app_identity(std::string_view version_text) {
  // A version that is not major.minor.patch, such as "0.7" or "v0.7.0", ends here with the
  // parser's message.
  auto version = SemVer::parse(version_text);
  if (!version) return std::unexpected(version.error());
  return shell::AppIdentity{
      .name = std::string(product_name),
      .version = std::move(*version),
      .authors = "Gravenholt",
      .description = "Linux compatible updater for Gravenholt",
      .package_name = "gravenholt-launcher",
  };
}

std::expected<shell::AppPermissions, std::string> app_permissions() {
  const shell::PermissionData data = embedded_permission_data();
  // The catalogue must build from the groups before the windows' grants can be resolved against
  // it; a catalogue error stops here.
  auto catalogue = shell::build_permission_catalogue(data.groups);
  if (!catalogue) return std::unexpected(catalogue.error());
  return shell::resolve_app_permissions(std::move(*catalogue), data.windows);
}

std::expected<shell::AppContext, std::string> build_app_context(shell::AssetTable assets) {
  shell::AppSettings settings{
      .product_name = std::string(product_name),
      .version = std::string(build::version),
      .identifier = std::string(build::app_identifier),
      .security_policy = security_policy(build::site_host),
      .global_api_injection = true,
  };
  // The identity is parsed from the settings' own version text, so the settings and the identity
  // always carry the same version.
  auto identity = app_identity(settings.version);
  if (!identity) return std::unexpected(identity.error());
  auto permissions = app_permissions();
  if (!permissions) return std::unexpected(permissions.error());
  return shell::AppContext{std::move(settings), std::move(*identity), assets, default_window_icon(),
                           std::move(*permissions)};
}

std::expected<shell::AppContext, std::string> build_smoke_app_context(shell::AssetTable assets) {
  return build_app_context(assets);
}

}  // namespace gravenholt

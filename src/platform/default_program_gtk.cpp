#include "src/platform/default_program.h"

#include <gio/gio.h>

#include "src/platform/environment.h"

namespace gravenholt::platform {
namespace {

// The program started and whatever it starts are the player's: they keep the temporary folder
// this program was started with, not the one it gave its web engine.
GAppLaunchContext* new_launch_context() {
  GAppLaunchContext* context = g_app_launch_context_new();
  if (const auto folder = started_temporary_folder())
    g_app_launch_context_setenv(context, "TMPDIR", folder->c_str());
  else
    g_app_launch_context_unsetenv(context, "TMPDIR");
  return context;
}

bool is_web_address(const std::string& uri) {
  const char* scheme = g_uri_peek_scheme(uri.c_str());
  return scheme != nullptr && (std::string_view(scheme) == "http" || std::string_view(scheme) == "https");
}

}  // namespace

std::expected<void, std::string> open_with_default_program(std::string_view uri) {
  const std::string text(uri);
  GError* error = nullptr;
  GAppLaunchContext* launch = new_launch_context();
  const bool launched = g_app_info_launch_default_for_uri(text.c_str(), launch, &error);
  g_object_unref(launch);
  if (launched) return {};
  std::string message = error != nullptr ? error->message : "cannot open " + text;
  // The desktop says only "Operation not supported" when it has no browser.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED) && is_web_address(text))
    message = "No program is set to open web addresses.";
  g_clear_error(&error);
  return std::unexpected(message);
}

}  // namespace gravenholt::platform

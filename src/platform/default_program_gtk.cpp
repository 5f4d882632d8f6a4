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

}  // namespace

std::expected<void, std::string> open_with_default_program(std::string_view uri) {
  GError* error = nullptr;
  GAppLaunchContext* launch = new_launch_context();
  const bool launched = g_app_info_launch_default_for_uri(std::string(uri).c_str(), launch, &error);
  g_object_unref(launch);
  if (launched) return {};
  std::string message = error != nullptr ? error->message : "cannot open " + std::string(uri);
  g_clear_error(&error);
  return std::unexpected(message);
}

}  // namespace gravenholt::platform

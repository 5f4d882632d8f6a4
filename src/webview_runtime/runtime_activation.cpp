/*
 * Points the web-view loader at a downloaded runtime by setting its folder variable for this
 * process, then logs a fresh version probe. Only a failed set stops activate_runtime, and it
 * returns that error unchanged; the probe's outcome is logged as Ok or Err text.
 */
#include "src/webview_runtime/runtime_activation.h"

#include "src/launch_log/bootstrap_log.h"
#include "src/platform/environment.h"
#include "src/platform/os_error.h"
#include "src/platform/webview_probe.h"

namespace gravenholt {
namespace {

// Puts a backslash before each quote or backslash and nothing else, so say "hi" becomes "say
// \"hi\"".
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::expected<void, std::string> set_runtime_folder_env(const std::filesystem::path& folder) {
  auto set = platform::set_environment_variable(runtime_folder_variable, folder.native());
  if (!set) return std::unexpected(platform::os_error_text(set.error()));
  return {};
}

std::string describe_version_probe(const std::expected<std::string, std::string>& probe) {
  if (probe) return "Ok(" + debug_quoted(*probe) + ")";
  return "Err(" + probe.error() + ")";
}

std::expected<void, std::string> activate_runtime(const std::filesystem::path& folder) {
  if (auto set = set_runtime_folder_env(folder); !set) return set;
  append_bootstrap_log("Selected downloaded runtime; version probe: " +
                       describe_version_probe(platform::probe_webview_version()));
  return {};
}

}  // namespace gravenholt

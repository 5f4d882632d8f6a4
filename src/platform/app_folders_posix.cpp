/*
 * Finds the roaming and local application folders by trying a Windows-style variable first, then
 * an XDG variable, then a folder under HOME, and appends the application identifier to the one
 * found.
 */
#include "src/platform/app_folders.h"

#include <cstdlib>
#include <string_view>

#include "build_settings.h"

namespace gravenholt::platform {
namespace {

// Unset, empty and relative values all count as missing, so a folder is never resolved against the
// current folder.
std::optional<std::filesystem::path> absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

std::optional<std::filesystem::path> base_folder(const char* windows_variable, const char* xdg_variable,
                                                 std::string_view home_relative) {
  if (auto folder = absolute_variable(windows_variable)) return folder;
  if (auto folder = absolute_variable(xdg_variable)) return folder;
  if (auto home = absolute_variable("HOME")) return *home / home_relative;
  return std::nullopt;
}

std::optional<std::filesystem::path> with_identifier(std::optional<std::filesystem::path> base) {
  if (!base) return std::nullopt;
  return *base / build::app_identifier;
}

}  // namespace

std::optional<std::filesystem::path> app_data_folder() {
  return with_identifier(base_folder("APPDATA", "XDG_CONFIG_HOME", ".config"));
}

std::optional<std::filesystem::path> local_app_folder() {
  return with_identifier(base_folder("LOCALAPPDATA", "XDG_DATA_HOME", ".local/share"));
}

}  // namespace gravenholt::platform

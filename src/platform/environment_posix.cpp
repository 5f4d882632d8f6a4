/*
 * Sets environment variables through setenv and keeps TMPDIR as it stood when the program loaded.
 * Programs started later get that value even after set_temporary_folder changes the live
 * environment. The saved copy is taken during static initialisation and never changes afterwards.
 */
#include "src/platform/environment.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace gravenholt::platform {
namespace {

constexpr std::string_view temporary_folder_variable = "TMPDIR";

std::optional<std::string> read_temporary_folder() {
  const char* value = std::getenv(std::string(temporary_folder_variable).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Read while the program loads, before anything of it can change the environment.
const std::optional<std::string> temporary_folder_at_start = read_temporary_folder();

}  // namespace

std::expected<void, OsErrorCode> set_environment_variable(std::string_view name, std::string_view value) {
  // Refused before setenv: a NUL would cut the C string short and a '=' would end the name early,
  // and an empty name gets EINVAL here too.
  if (name.empty() || name.find('\0') != std::string_view::npos || name.find('=') != std::string_view::npos ||
      value.find('\0') != std::string_view::npos)
    return std::unexpected(EINVAL);
  if (::setenv(std::string(name).c_str(), std::string(value).c_str(), 1) != 0) return std::unexpected(errno);
  return {};
}

std::expected<void, OsErrorCode> set_temporary_folder(const std::filesystem::path& folder) {
  return set_environment_variable(temporary_folder_variable, folder.string());
}

std::optional<std::string> started_temporary_folder() { return temporary_folder_at_start; }

std::vector<std::string> environment_for_programs() {
  const std::string prefix = std::string(temporary_folder_variable) + "=";
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (!std::string_view(*entry).starts_with(prefix)) entries.emplace_back(*entry);
  if (temporary_folder_at_start) entries.push_back(prefix + *temporary_folder_at_start);
  return entries;
}

}  // namespace gravenholt::platform

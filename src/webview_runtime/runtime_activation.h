#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace gravenholt {

// Names the fixed runtime folder for the web-view loader.
inline constexpr std::string_view runtime_folder_variable = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";

// Sets the variable for this process; the error is the system's text.
[[nodiscard]] std::expected<void, std::string> set_runtime_folder_env(const std::filesystem::path& folder);

// A probe's outcome as the bootstrap log records it: Ok("109.0.1518.78") or Err(<why>).
std::string describe_version_probe(const std::expected<std::string, std::string>& probe);

// Points the web view at a prepared runtime, probes the version again and logs "Selected
// downloaded runtime; version probe: ...". Only setting the variable can fail.
[[nodiscard]] std::expected<void, std::string> activate_runtime(const std::filesystem::path& folder);

}  // namespace gravenholt

#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace gravenholt {

inline constexpr std::string_view canonical_updater_file_name = "gravenholt-updater.exe";

// Where the old updater file goes while a new one takes its place: its folder, its file stem
// and "_tmp.exe" (gravenholt-updater.exe -> gravenholt-updater_tmp.exe). Touches no file.
[[nodiscard]] std::expected<std::filesystem::path, std::string> backup_path_for(const std::filesystem::path& updater);

// `name` followed by `suffix`, as a file name of the platform.
std::filesystem::path append_file_name_suffix(std::filesystem::path name, std::string_view suffix);

}  // namespace gravenholt

#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace gravenholt {

inline constexpr std::string_view canonical_updater_file_name = "gravenholt-updater.exe";

// The path beside `file` under the canonical name, or nothing when no move applies: the path
// names no file, its name is not UTF-8 text, or it already is the canonical name in any ASCII
// letter case.
std::optional<std::filesystem::path> canonical_updater_path(const std::filesystem::path& file);

}  // namespace gravenholt

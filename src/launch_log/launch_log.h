#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>


namespace gravenholt {

inline constexpr std::string_view launch_log_file_name = "launcher-launch.log";
inline constexpr std::string_view previous_launch_log_file_name = "launcher-launch.previous.log";
inline constexpr std::uintmax_t launch_log_rotation_bytes = 1'048'576;

// Appends one line to the diagnostics log in `folder`, rotating it once it has grown past
// 1 MiB. A failure goes to standard error and never reaches the caller.
void append_launch_log(const std::filesystem::path& folder, std::string_view message);

}  // namespace gravenholt

#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace gravenholt::platform {

// How the diagnostics log names the system and the processor the program is built for (x86-64
// is the only target).
inline constexpr std::string_view operating_system_name = "linux";
inline constexpr std::string_view architecture_name = "x86_64";

std::uint32_t current_process_id();

// The absolute path of the running program file, links resolved.
[[nodiscard]] std::expected<std::filesystem::path, std::string> current_executable_path();

// The absolute path the program was started under, a link on the way kept as it is: started
// through a link in the game folder, that link. When that name no longer stands for the running
// program file, the path with links resolved.
[[nodiscard]] std::expected<std::filesystem::path, std::string> started_executable_path();

// A path that opens the running program's own file, also once its name has gone or stands for
// another file.
std::filesystem::path running_program_image();

}  // namespace gravenholt::platform

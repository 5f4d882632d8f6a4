#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace gravenholt::platform {

// How the diagnostics log names the system and the processor the program is built for (x86-64
// is the only target).
inline constexpr std::string_view operating_system_name = "linux";
inline constexpr std::string_view architecture_name = "x86_64";

std::uint32_t current_process_id();

// Where the program is: the absolute path of the running program file, links resolved. Its
// folder is the game folder, for everything the program does there.
[[nodiscard]] std::expected<std::filesystem::path, std::string> current_executable_path();

// The link that the player started the program through: the name it was started under (made
// absolute), when that name is a link that leads to the running program file. Such a program
// is updated where it lies, keeps its file name, and starts again through the same link.
[[nodiscard]] std::optional<std::filesystem::path> started_link();

// A path that opens the running program's own file, also once its name has gone or stands for
// another file.
std::filesystem::path running_program_image();

}  // namespace gravenholt::platform

#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace gravenholt::platform {

std::uint32_t current_process_id();

// The absolute path of the running program file, links resolved.
std::expected<std::filesystem::path, std::string> current_executable_path();

}  // namespace gravenholt::platform

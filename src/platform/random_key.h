#pragma once

#include <expected>
#include <string>

namespace gravenholt::platform {

// 32 bytes from the system's random source as 64 lower-case hex digits.
std::expected<std::string, std::string> random_hex_key();

}  // namespace gravenholt::platform

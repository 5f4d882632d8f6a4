#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace gravenholt::platform {

// 32 bytes from the system's random source as 64 lower-case hex digits.
[[nodiscard]] std::expected<std::string, std::string> random_hex_key();

// A number from the system's random source, any of the 2^64 equally likely.
[[nodiscard]] std::expected<std::uint64_t, std::string> random_number();

}  // namespace gravenholt::platform

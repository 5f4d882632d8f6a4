#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace gravenholt::platform {

// Whole milliseconds since 1970-01-01 UTC; 0 when the clock stands before 1970.
std::uint64_t unix_time_ms();

// Nanoseconds since 1970-01-01 UTC, for names that must not clash; 0 before 1970.
std::uint64_t unix_time_ns();

// The same, or why the clock cannot give them (it stands before 1970).
[[nodiscard]] std::expected<std::uint64_t, std::string> checked_unix_time_ns();

}  // namespace gravenholt::platform

#pragma once

#include <cstdint>

namespace gravenholt::platform {

// Whole milliseconds since 1970-01-01 UTC; 0 when the clock stands before 1970.
std::uint64_t unix_time_ms();

}  // namespace gravenholt::platform

/*
 * Reads the system clock as an unsigned count since the Unix epoch, in milliseconds or
 * nanoseconds. A clock set before 1970 gives 0, or an error from the checked form.
 */
#include "src/platform/clock.h"

#include <chrono>

namespace gravenholt::platform {

std::uint64_t unix_time_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  // A negative count means a clock before 1970, and casting it would wrap to a huge value, so it
  // becomes 0.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::uint64_t unix_time_ns() { return checked_unix_time_ns().value_or(0); }

std::expected<std::uint64_t, std::string> checked_unix_time_ns() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  if (ns < 0) return std::unexpected("system time is before the Unix epoch");
  return static_cast<std::uint64_t>(ns);
}

}  // namespace gravenholt::platform

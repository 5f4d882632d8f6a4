/*
 * Turns the outcome of platform::lock_for_replacement into a helper's outcome: the hold itself
 * when it succeeds, a message naming the limit when the wait timed out, and the system's error
 * text for any other failure.
 */
#include "src/self_update/helper_process/program_hold.h"

#include <cerrno>

#include "src/platform/os_error.h"
#include "src/platform/replacement_lock.h"

namespace gravenholt {

std::expected<ProgramHold, std::string> hold_program(const std::filesystem::path& program, std::chrono::seconds limit) {
  auto held = platform::lock_for_replacement(program, limit);
  if (held) return std::move(*held);
  // Only ETIMEDOUT gets its own message; with a 30-second limit it reads "...did not finish within
  // 30 seconds; no files replaced."
  if (held.error() == ETIMEDOUT)
    return std::unexpected("Another change of the updater did not finish within " + std::to_string(limit.count()) +
                           " seconds; no files replaced.");
  return std::unexpected(platform::os_error_text(held.error()));
}

}  // namespace gravenholt

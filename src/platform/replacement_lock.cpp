/*
 * Opens the file at a name without following a link and takes File's exclusive lock, retrying
 * every `retry_pause` until one overall deadline. It then asks `still_named` whether the name
 * still stands for that file and, if it does not, opens and locks whatever stands there now.
 */
#include "src/platform/replacement_lock.h"

#include <cerrno>
#include <thread>
#include <utility>

#include "src/platform/leftover_hold.h"

namespace gravenholt::platform {
namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting replacement asks again: the system has no wait for a lock with a limit.
constexpr std::chrono::milliseconds retry_pause{50};

// A false from try_lock_exclusive means another holder; the deadline is checked only after a
// failed try, so even a zero limit makes one attempt.
[[nodiscard]] std::expected<void, OsErrorCode> lock_exclusive_by(File& file, Clock::time_point deadline) {
  for (;;) {
    const auto taken = file.try_lock_exclusive();
    if (!taken) return std::unexpected(taken.error());
    if (*taken) return {};
    if (Clock::now() >= deadline) return std::unexpected(ETIMEDOUT);
    std::this_thread::sleep_for(retry_pause);
  }
}

}  // namespace

std::expected<std::optional<File>, OsErrorCode> lock_for_replacement(const std::filesystem::path& path,
                                                                    std::chrono::milliseconds limit) {
  // One deadline for every reopen, so the total wait stays within `limit`.
  const Clock::time_point deadline = Clock::now() + limit;
  for (;;) {
    auto file = File::open_no_link_for_reading(path);
    // ENOENT means nothing stands at the name; ELOOP comes from the no-link open when the name is
    // a link. Both give no file rather than an error.
    if (!file && (file.error() == ENOENT || file.error() == ELOOP)) return std::optional<File>();
    if (!file) return std::unexpected(file.error());
    if (auto locked = lock_exclusive_by(*file, deadline); !locked) return std::unexpected(locked.error());
    const auto named = still_named(*file, path);
    if (!named) return std::unexpected(named.error());
    // Otherwise this File is dropped at the end of the round and the loop opens what the name
    // stands for now.
    if (*named) return std::optional<File>(std::move(*file));
  }
}

}  // namespace gravenholt::platform

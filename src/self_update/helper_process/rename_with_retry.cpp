/*
 * Calls the RenameRetry's rename again after each pause for as long as it fails with a locked-file
 * error and attempts remain.
 */
#include "src/self_update/helper_process/rename_with_retry.h"

#include <thread>

#include "src/platform/file_status.h"

namespace gravenholt {

std::expected<void, platform::OsErrorCode> rename_with_retry(const std::filesystem::path& from,
                                                             const std::filesystem::path& to,
                                                             const RenameRetry& retry) {
  for (int attempt = 1;; ++attempt) {
    auto renamed = retry.rename(from, to);
    // Success, the last allowed attempt or any other error ends the loop; with the defaults, 21
    // attempts and 20 pauses of 250 ms, it waits at most 5 seconds.
    if (renamed || attempt >= retry.attempts || !platform::is_locked_file_error(renamed.error())) return renamed;
    std::this_thread::sleep_for(retry.pause);
  }
}

}  // namespace gravenholt

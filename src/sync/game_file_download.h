#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <stop_token>
#include <string>

#include "src/sync/inventory.h"
#include "src/sync/sync_context.h"
#include "src/sync/sync_error.h"
#include "src/sync/verify_step.h"

namespace gravenholt {

// What the downloads of one attempt share besides the run's inventory.
struct DownloadShared {
  DownloadShared(std::string address, std::uint64_t count) : manifest_address(std::move(address)), total(count) {}

  std::string manifest_address;  // the files.xml address; payloads lie in its folder
  std::atomic<std::uint64_t> finished{0};
  const std::uint64_t total;
  // Stopped with the run, and by the first download that fails, so the others stop too.
  std::stop_source stop;
  // Set when a download could not remove a temporary file of its own.
  std::atomic<bool> temporaries_left{false};
};

// Fetches one planned file's payload from the source that served files.xml, then (with the
// automatic source) from the others, decodes and verifies it, replaces the file and records it
// in the run's inventory. Only what a source did wrong moves on to the next source: a failure on
// this machine ("Cannot write {path}: {reason}" for a file that could not be written, a path
// refused, a target that cannot be replaced) ends the download at once.
[[nodiscard]] std::expected<void, SyncError> download_game_file(const SyncContext& context, const PlannedDownload& planned,
                                                                DownloadShared& shared);

}  // namespace gravenholt

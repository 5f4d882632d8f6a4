#pragma once

#include <expected>
#include <vector>

#include "src/sync/sync_context.h"
#include "src/sync/sync_error.h"
#include "src/sync/verify_step.h"

namespace gravenholt {

// A release may turn a file into a folder or a folder into a file. Before the downloads, this
// clears what an earlier release left in the way of the files to download: a file the inventory
// records, still as installed, where a folder now belongs, and a folder where a file now belongs
// once the recorded, unchanged files in it are gone and it holds nothing else. Anything else in
// the way (the player's own file, a recorded file the player changed, the updater's own files)
// stays, and the run fails with a message that names the path and what is in the way.
[[nodiscard]] std::expected<void, SyncError> clear_path_obstacles(const SyncContext& context,
                                                                  const std::vector<PlannedDownload>& downloads);

}  // namespace gravenholt

#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "src/sync/install_plan.h"
#include "src/sync/inventory.h"
#include "src/sync/sync_context.h"
#include "src/sync/sync_error.h"

namespace gravenholt {

struct PlannedDownload {
  std::string key;  // the plan key: the folded install path
  PlannedFile file;
};

struct Verification {
  std::vector<PlannedDownload> downloads;  // in plan order
  std::uint64_t critical_checked = 0;
  std::uint64_t normal_checked = 0;
};

// Decides for every planned file whether the folder's copy stays, is hashed, is trusted from
// the inventory, or must be downloaded. Loads the run's inventory afresh, keeps it in step, and
// leaves it saved: no record of a file to download remains on disk.
[[nodiscard]] std::expected<Verification, SyncError> verify_game_folder(const SyncContext& context, const InstallPlan& plan);

}  // namespace gravenholt

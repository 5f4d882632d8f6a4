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
  InstalledState inventory;
};

// Decides for every planned file whether the folder's copy stays, is hashed, is trusted from
// the inventory, or must be downloaded; keeps the inventory in step on disk as it goes.
std::expected<Verification, SyncError> verify_game_folder(const SyncContext& context, const InstallPlan& plan);

}  // namespace gravenholt

#pragma once

#include <expected>
#include <string>

#include "src/sync/install_plan.h"
#include "src/sync/sync_context.h"
#include "src/sync/sync_error.h"
#include "src/sync/verify_step.h"

namespace gravenholt {

// Clears what an earlier release left in the way of the files to download, downloads what the
// verification found missing or changed, four at a time, removes the files the release dropped
// (keeping those the player changed), and records the finished run.
[[nodiscard]] std::expected<void, SyncError> complete_installation(const SyncContext& context, const InstallPlan& plan,
                                                                   Verification verification, const std::string& manifest_address);

}  // namespace gravenholt

#pragma once

#include <expected>
#include <stop_token>

#include "src/state/app_handle.h"
#include "src/state/launcher_state.h"
#include "src/sync/sync_error.h"
#include "src/sync/sync_run.h"

namespace gravenholt {

// Brings the game folder to what the selected source publishes for the request's realm and the
// selected modifications: fetches files.xml, plans, verifies, downloads and cleans up, and
// fetches files.xml again (twice at most) when a source turns out to serve other files.
[[nodiscard]] std::expected<void, SyncError> sync_game_files(AppHandle& app, LauncherState& state, SyncReporter& report,
                                                             std::stop_token stop, const SyncRequest& request);

// Starts a run that supersedes any earlier one and returns when it has ended, or when a newer
// request made it give up. The outcome is only in the published state.
void run_sync(AppHandle& app, const std::shared_ptr<LauncherState>& state, std::string realm_id, bool full);

}  // namespace gravenholt

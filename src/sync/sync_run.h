#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "src/state/app_handle.h"
#include "src/state/launcher_state.h"
#include "src/sync/sync_error.h"
#include "src/sync/sync_reporter.h"

namespace gravenholt {

struct SyncRequest {
  std::string realm_id;
  bool full = false;  // hash every present file instead of trusting the inventory
  DownloadSource source = DownloadSource::Auto;
};

// A request for the selected realm from the selected source.
SyncRequest selected_sync_request(LauncherState& state, bool full);

// The work of one run, once it holds the game-update permit: it changes the state only through
// the run's reporter, which drops the reports of a run that a newer one superseded. On success
// it has reported the final state itself.
using SyncBody = std::function<std::expected<void, SyncError>(AppHandle&, LauncherState&, SyncReporter&,
                                                              std::stop_token, const SyncRequest&)>;

// Starts a run of `body` that supersedes any earlier run and returns when it has ended, or when
// a newer request made it give up. The outcome is only in the published state.
void run_sync_with(AppHandle& app, const std::shared_ptr<LauncherState>& state, SyncRequest request,
                   const SyncBody& body);

// For the end of the program: stops the current sync run and an updater installation in
// progress, and waits, at most the state's wind-down limit, until whichever holds the
// game-update permit has let it go, so that it has removed its temporary files. The permit, when
// it came, is held until the returned value goes away, so that nothing new starts meanwhile.
std::optional<GameUpdatePermit::Held> stop_updates_for_exit(LauncherState& state);

}  // namespace gravenholt

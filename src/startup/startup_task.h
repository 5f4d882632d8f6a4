#pragma once

#include <memory>

#include "src/self_update/install/install_settings.h"
#include "src/self_update/release_check/release_check_tasks.h"
#include "src/state/app_handle.h"
#include "src/state/launcher_state.h"
#include "src/sync/sync_body.h"

namespace gravenholt {

// What the start-up task works with; tests shorten the waits and stand in for the sync.
struct StartupServices {
  ReleaseCheckTimings release_checks;
  InstallSettings installation;
  SyncBody sync_body = sync_game_files;
  // False after a failed replacement: a pending release is shown, not installed, at this start.
  bool install_automatically = true;
};

// The first background work of a normal run, started once the main window exists: the updater's
// own release check and, when a release is pending, its installation; unless that replaces the
// program, the hourly re-check and the first sync of the game folder for the selected realm,
// which the page shows as busy until it ends.
void run_startup_tasks(AppHandle& app, std::shared_ptr<LauncherState> state, const StartupServices& services = {});

// Starts `run_startup_tasks` in the background. When it cannot start, the first sync never
// comes, so the view stops showing one as pending and says why instead.
void spawn_startup_tasks(AppHandle& app, const std::shared_ptr<LauncherState>& state,
                         const StartupServices& services = {});

}  // namespace gravenholt

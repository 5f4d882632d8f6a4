#pragma once

#include <memory>

#include "src/state/app_handle.h"
#include "src/state/launcher_state.h"

namespace gravenholt {

// The first background work of a normal run, started once the main window exists: the first
// sync of the game folder for the selected realm, which the page shows as busy until it ends.
void run_startup_tasks(AppHandle& app, std::shared_ptr<LauncherState> state);

// Starts `run_startup_tasks` in the background. When it cannot start, the first sync never
// comes, so the view stops showing one as pending and says why instead.
void spawn_startup_tasks(AppHandle& app, const std::shared_ptr<LauncherState>& state);

}  // namespace gravenholt

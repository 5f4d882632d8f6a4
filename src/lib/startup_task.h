#pragma once

#include <memory>

#include "src/state/app_handle.h"
#include "src/state/launcher_state.h"

namespace gravenholt {

// The first background work of a normal run, started once the main window exists. Until the
// updater check and the first sync run here, the state stays as setup left it: "Starting...",
// syncing.
void run_startup_tasks(AppHandle& app, std::shared_ptr<LauncherState> state);

}  // namespace gravenholt

#pragma once

#include <memory>

#include "src/state/app_handle.h"
#include "src/state/launcher_state.h"

namespace gravenholt {

// Starts one release check of the updater in the background; nobody waits for it. The
// updater's self-update is not built yet, so for now there is nothing to check.
void start_release_check(AppHandle& app, const std::shared_ptr<LauncherState>& state);

}  // namespace gravenholt

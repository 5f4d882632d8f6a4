#pragma once

#include <memory>

#include "src/self_update/install/install_settings.h"
#include "src/self_update/release_check/release_check_tasks.h"
#include "src/state/app_handle.h"
#include "src/state/launcher_state.h"

namespace gravenholt {

// The self-update's part of the start-up: shows that the updater checks its version, checks
// once, and installs a pending release at once. True when the program is ending: the
// installation succeeded and hands over to its replacement, or the program's end stopped it. A
// refused or failed installation is recorded like a failed check.
// `install` false leaves a pending release to the page: the helper restarts an updater whose
// replacement failed that way, so that it does not download and fail again at every start.
bool startup_self_update(AppHandle& app, const std::shared_ptr<LauncherState>& state,
                         const ReleaseCheckTimings& check_timings = {}, const InstallSettings& install_settings = {},
                         bool install = true);

}  // namespace gravenholt

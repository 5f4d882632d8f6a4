#pragma once

#include <expected>
#include <memory>
#include <string>

#include "src/self_update/install/install_settings.h"
#include "src/state/app_handle.h"
#include "src/state/launcher_state.h"

namespace gravenholt {

// Installs the pending updater release, unless a game update or another installation runs or
// none is pending. While it runs the state shows the installation as busy; after a failure it is
// logged, shown as the status, and the state is usable again with the release still pending.
// Stopped by the program's end, it leaves the state and the log as they are.
[[nodiscard]] std::expected<void, std::string> install_launcher_update(AppHandle& app, std::shared_ptr<LauncherState> state,
                                                                       const InstallSettings& settings = {});

}  // namespace gravenholt

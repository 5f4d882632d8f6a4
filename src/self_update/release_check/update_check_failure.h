#pragma once

#include <string>

#include "src/state/app_handle.h"
#include "src/state/launcher_state.h"

namespace gravenholt {

// Logs a failed release check (or a failed automatic installation), shows its text on the page
// in place of the up-to-date mark, and publishes. A pending release stays pending. The caller
// must not hold the state lock.
void record_update_check_failure(AppHandle& app, LauncherState& state, std::string failure);

}  // namespace gravenholt

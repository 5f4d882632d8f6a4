/*
 * Builds the shared launcher state by moving the data folder, configuration and starting data into
 * their members, and copies the timings.
 */
#include "src/state/launcher_state.h"

namespace gravenholt {

LauncherState::LauncherState(std::filesystem::path data_folder, LauncherConfig config, LauncherStateData initial,
                             SyncTimings sync_timings)
    : data_folder_(std::move(data_folder)),
      config_(std::move(config)),
      sync_timings_(sync_timings),
      data_(std::move(initial)) {}

}  // namespace gravenholt

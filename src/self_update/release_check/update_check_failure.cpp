/*
 * Logs the failure, marks the launcher as not up to date with the failure text as its error under
 * one lock, and publishes after the lock is released.
 */
#include "src/self_update/release_check/update_check_failure.h"

#include "src/launch_log/launch_log.h"
#include "src/state/state_view.h"

namespace gravenholt {

void record_update_check_failure(AppHandle& app, LauncherState& state, std::string failure) {
  append_launch_log(state.data_folder(), "Launcher version check failed: " + failure);
  {
    auto data = state.lock();
    data->launcher_up_to_date = false;
    data->launcher_update_error = std::move(failure);
  }
  publish_state(app, state);
}

}  // namespace gravenholt

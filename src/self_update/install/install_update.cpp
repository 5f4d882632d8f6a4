#include "src/self_update/install/install_update.h"

#include "src/launch_log/launch_log.h"
#include "src/self_update/install/download_and_stage.h"
#include "src/state/state_view.h"

namespace gravenholt {

std::expected<void, std::string> install_launcher_update(AppHandle& app, std::shared_ptr<LauncherState> state,
                                                         const InstallSettings& settings) {
  // Tried, never awaited: an installation never waits behind a sync run.
  auto permit = state->activity().game_update_permit().try_acquire();
  if (!permit) return std::unexpected("Wait for the game update to finish first.");

  LauncherUpdateInfo release;
  bool files_ready_before = false;
  {
    auto data = state->lock();
    if (data->syncing || data->updating_launcher) return std::unexpected("Wait for the current update to finish first.");
    if (!data->launcher_update) return std::unexpected("No launcher update is available.");
    release = *data->launcher_update;
    files_ready_before = data->files_ready;
    data->updating_launcher = true;
    data->files_ready = false;
    data->syncing = true;
  }
  set_status(app, *state, "Downloading updater update...");

  auto installed = download_and_stage_update(app, *state, std::move(release), settings);
  // Stopped because the program ends: nobody sees the state again, and nothing failed to log.
  if (!installed && state->program_end().stop_requested()) return installed;
  if (!installed) {
    append_launch_log(state->data_folder(), "Launcher self-update failed: " + installed.error());
    {
      auto data = state->lock();
      data->updating_launcher = false;
      data->syncing = false;
      data->files_ready = files_ready_before;
      data->status = "Updater update failed: " + installed.error();
    }
    publish_state(app, *state);
  }
  return installed;
}

}  // namespace gravenholt

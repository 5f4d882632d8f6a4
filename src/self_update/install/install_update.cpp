/*
 * Runs one updater installation on the shared state: it starts the installation, then downloads,
 * stages and hands over through download_and_stage_update. On failure it logs the error and marks
 * the installation failed. When the program's end was requested, it returns the result without
 * touching the log or the state.
 */
#include "src/self_update/install/install_update.h"

#include "src/launch_log/launch_log.h"
#include "src/self_update/install/download_and_stage.h"
#include "src/state/state_view.h"

namespace gravenholt {

std::expected<void, std::string> install_launcher_update(AppHandle& app, std::shared_ptr<LauncherState> state,
                                                         const InstallSettings& settings) {
  LauncherUpdateInfo release;
  auto installation = state->activity().start_installation(release);
  // A refusal to start is returned as is, with no log entry.
  if (!installation) return std::unexpected(installation.error());
  set_status(app, *state, "Downloading updater update...");

  auto installed = download_and_stage_update(app, *state, std::move(release), settings);
  // Stopped because the program ends: nobody sees the state again, and nothing failed to log.
  if (!installed && state->program_end().stop_requested()) return installed;
  if (!installed) {
    append_launch_log(state->data_folder(), "Launcher self-update failed: " + installed.error());
    // The log and the user see differently prefixed texts for the same error.
    installation->fail(app, "Updater update failed: " + installed.error());
  }
  return installed;
}

}  // namespace gravenholt

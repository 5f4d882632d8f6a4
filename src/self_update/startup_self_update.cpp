/*
 * Shows a status, checks once with its own client, then installs a pending release when `install`
 * allows it. The result tells the caller whether the program is ending.
 */
#include "src/self_update/startup_self_update.h"

#include "src/self_update/install/install_update.h"
#include "src/self_update/release_check/update_check_failure.h"
#include "src/state/state_view.h"

namespace gravenholt {

bool startup_self_update(AppHandle& app, const std::shared_ptr<LauncherState>& state,
                         const ReleaseCheckTimings& check_timings, const InstallSettings& install_settings,
                         bool install) {
  set_status(app, *state, "Checking updater version...");
  check_launcher_update_once(app, state, check_timings);
  // launcher_update is read under a brief lock, after the check has stored its outcome.
  if (!install || !state->lock()->launcher_update) return false;

  // The installation publishes this together with its own flags.
  state->activity().withdraw_start_up_sync();
  auto installed = install_launcher_update(app, state, install_settings);
  // A stop request during installation counts as the program ending, so its failure is not
  // recorded.
  if (installed || state->program_end().stop_requested()) return true;
  // The prefix tells an installation failure apart from a failed check.
  record_update_check_failure(app, *state, "Automatic updater installation failed: " + installed.error());
  return false;
}

}  // namespace gravenholt

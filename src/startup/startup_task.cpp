/*
 * Runs the launcher's start-up work as one background task: the self-update step first, then the
 * hourly update checks and the first sync. When that task cannot start, the failure is written
 * into the state and published instead.
 */
#include "src/startup/startup_task.h"

#include "src/self_update/startup_self_update.h"
#include "src/state/state_view.h"
#include "src/sync/sync_body.h"

namespace gravenholt {

void run_startup_tasks(AppHandle& app, std::shared_ptr<LauncherState> state, const StartupServices& services) {
  // When `startup_self_update` returns true, the task ends here, with no hourly checks and no
  // sync.
  if (startup_self_update(app, state, services.release_checks, services.installation, services.install_automatically))
    return;
  // Without a thread for it there are no hourly checks; the first sync matters more.
  (void)app.spawn([&app, state, timings = services.release_checks] { check_launcher_update_hourly(app, state, timings); });
  run_sync_with(app, state, selected_sync_request(*state, false), services.sync_body);
}

void spawn_startup_tasks(AppHandle& app, const std::shared_ptr<LauncherState>& state,
                         const StartupServices& services) {
  // `services` is captured by value, so the task does not depend on the caller's copy.
  auto started = app.spawn([&app, state, services] { run_startup_tasks(app, state, services); });
  if (started) return;
  {
    auto data = state->lock();
    // The lock is released at the end of this block, before `publish_state` reads the state.
    mark_sync_ended(*data, false);
    data->status = "Update failed: " + started.error();
  }
  publish_state(app, *state);
}

}  // namespace gravenholt

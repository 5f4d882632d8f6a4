/*
 * Starts the first sync for the selected realm as a background task. When the task cannot start,
 * it marks the state as neither syncing nor ready, records the reason and publishes the state.
 */
#include "src/lib/startup_task.h"

#include "src/state/state_view.h"
#include "src/sync/sync_body.h"

namespace gravenholt {

void run_startup_tasks(AppHandle& app, std::shared_ptr<LauncherState> state) {
  std::string realm = state->lock()->selected_realm;
  run_sync(app, state, std::move(realm), false);
}

void spawn_startup_tasks(AppHandle& app, const std::shared_ptr<LauncherState>& state) {
  auto started = app.spawn([&app, state] { run_startup_tasks(app, state); });
  if (started) return;
  {
    auto data = state->lock();
    data->syncing = false;
    data->files_ready = false;
    data->status = "Update failed: " + started.error();
  }
  publish_state(app, *state);
}

}  // namespace gravenholt

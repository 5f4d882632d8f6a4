#include "src/lib/startup_task.h"

#include "src/sync/sync_body.h"

namespace gravenholt {

void run_startup_tasks(AppHandle& app, std::shared_ptr<LauncherState> state) {
  std::string realm = state->lock()->selected_realm;
  run_sync(app, state, std::move(realm), false);
}

}  // namespace gravenholt

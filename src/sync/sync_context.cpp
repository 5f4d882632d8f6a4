/*
 * Passes a status to set_status with the run's app and state.
 */
#include "src/sync/sync_context.h"

#include "src/state/state_view.h"

namespace gravenholt {

void show_status(const SyncContext& context, std::string status) {
  set_status(context.app, context.state, std::move(status));
}

}  // namespace gravenholt

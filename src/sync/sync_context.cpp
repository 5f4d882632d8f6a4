#include "src/sync/sync_context.h"

#include "src/state/state_view.h"

namespace gravenholt {

void show_status(const SyncContext& context, std::string status) {
  context.state.lock()->status = std::move(status);
  publish_state(context.app, context.state);
}

}  // namespace gravenholt

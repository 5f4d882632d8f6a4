#include "src/sync/sync_context.h"

#include "src/state/state_view.h"

namespace gravenholt {

void show_status(const SyncContext& context, std::string status) {
  set_status(context.app, context.state, std::move(status));
}

std::expected<void, SyncError> save_run_inventory(const SyncContext& context, const InstalledState& inventory) {
  if (auto saved = save_inventory(context.state.data_folder(), context.game_folder, inventory); !saved) {
    return std::unexpected(SyncError::failed(saved.error()));
  }
  return {};
}

}  // namespace gravenholt

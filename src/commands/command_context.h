#pragma once

#include <memory>

#include "src/commands/dispatcher.h"
#include "src/sync/sync_run.h"

namespace gravenholt {

// What every command body receives besides its own arguments.
struct CommandContext {
  AppHandle& app;
  std::shared_ptr<LauncherState> state;
  CommandWindow* window;
  // The work of the sync runs the commands start; tests put a stand-in here.
  SyncBody sync_body;
};

}  // namespace gravenholt

#pragma once

#include <functional>
#include <memory>

#include "src/commands/dispatcher.h"
#include "src/sync/sync_run.h"

namespace gravenholt {

// Starts a release check of the updater in the background.
using ReleaseCheckStarter = std::function<void(AppHandle&, const std::shared_ptr<LauncherState>&)>;

// What every command body receives besides its own arguments.
struct CommandContext {
  AppHandle& app;
  std::shared_ptr<LauncherState> state;
  CommandWindow* window;
  // The work of the sync runs the commands start; tests put a stand-in here.
  SyncBody sync_body;
  // Started for every accepted Play and every stored download source; tests put a stand-in here.
  ReleaseCheckStarter start_release_check;
};

}  // namespace gravenholt

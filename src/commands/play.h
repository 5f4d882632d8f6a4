#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "src/commands/game_monitor.h"
#include "src/platform/process.h"
#include "src/state/app_handle.h"
#include "src/state/launcher_state.h"

namespace gravenholt {

// What a Play request needs besides the application and the state.
struct PlayServices {
  platform::ProcessLauncher& processes;
  // The updater's release check that every accepted request starts in the background and
  // nobody waits for. Empty until the updater can update itself.
  std::function<void(AppHandle&, const std::shared_ptr<LauncherState>&)> check_launcher_update_once;
  MonitorTiming monitor;
};

// The Play command: refuses while the client is syncing or not verified, else starts the game
// and returns once it runs (its start is watched in the background). The error names the
// diagnostics log.
std::expected<void, std::string> launcher_play(AppHandle& app, const std::shared_ptr<LauncherState>& state,
                                               const PlayServices& services);

// The command as the page reaches it: the system's way of starting processes, no release check.
std::expected<void, std::string> launcher_play(AppHandle& app, const std::shared_ptr<LauncherState>& state);

}  // namespace gravenholt

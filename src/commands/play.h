#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "src/commands/command_context.h"
#include "src/commands/game_monitor.h"
#include "src/platform/process.h"
#include "src/state/app_handle.h"
#include "src/state/launcher_state.h"

namespace gravenholt {

// What a Play request needs besides the application and the state.
struct PlayServices {
  platform::ProcessLauncher& processes;
  // Starts the updater's release check in the background for every accepted request.
  ReleaseCheckStarter start_release_check;
  MonitorTiming monitor;
};

// The Play command: refuses while the client is syncing or not verified, else starts the game
// and returns once it runs (its start is watched in the background). The error names the
// diagnostics log.
[[nodiscard]] std::expected<void, std::string> launcher_play(AppHandle& app, const std::shared_ptr<LauncherState>& state,
                                                             const PlayServices& services);

// The command as the page calls it: the system starts the game; null, or the error text.
CommandResult launcher_play(CommandContext& context, const nlohmann::json& args);

}  // namespace gravenholt

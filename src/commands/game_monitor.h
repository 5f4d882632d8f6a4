#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "src/platform/process.h"
#include "src/state/app_handle.h"
#include "src/state/launcher_state.h"

namespace gravenholt {

struct MonitorTiming {
  std::chrono::milliseconds poll_period = std::chrono::milliseconds(250);
  std::chrono::milliseconds watch_limit = std::chrono::seconds(15);
};

// What became of a game process during its watch.
struct StartFinding {
  std::string text;
  bool success = false;
};

using ProcessPoll = std::expected<std::optional<platform::ProcessExit>, platform::ProcessError>;

// The diagnostics log's path as the player reads it in error texts.
std::string launch_log_display_path(const std::filesystem::path& data_folder);

// "-1073741515 / 0xC0000135 (a required DLL could not be found)": the code as a signed and as
// a hexadecimal number, then what it tells about the failure.
std::string exit_code_text(const platform::ProcessExit& exit);

// Polls at once, then every poll period, until the process ends, a poll fails or the watch
// limit has passed.
StartFinding watch_game_start(const std::function<ProcessPoll()>& poll, std::uint32_t pid, const MonitorTiming& timing,
                              const std::string& log_path);

// Watches a just-started game, logs the finding and, unless something else has been published
// since, replaces the start status with it. Never ends the game.
void monitor_game_launch(AppHandle& app, LauncherState& state, platform::GameProcess process,
                         const std::string& start_status, const MonitorTiming& timing);

}  // namespace gravenholt

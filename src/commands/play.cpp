/*
 * Carries a Play request from the page to a running game. It refuses unless the client is ready,
 * starts the updater's release check, and logs the realm, launcher, executable and working folder.
 * It then starts l2.exe detached, falling back once to an elevated start when the system asks for
 * elevation. A started process is handed to a background monitor with the status it set, and that
 * monitor reports the startup outcome. Every failure, including an exception, becomes one status
 * and one error text, and each of these names the launch log.
 */
#include "src/commands/play.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "src/launch_log/launch_log.h"
#include "src/platform/process_info.h"
#include "src/state/state_view.h"
#include "src/sync/path_safety.h"
#include "src/util/utf8.h"

namespace gravenholt {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view game_executable = "system/l2.exe";
constexpr std::string_view not_ready_text = "Wait for the client update to finish before playing.";
constexpr std::string_view elevation_prompt_text =
    "Game requires administrator permission; approve the Windows prompt to play.";

// Escapes tried in this order before any other rule applies, so '\0' becomes "\0" rather than a
// numbered escape.
constexpr std::pair<char, std::string_view> named_escapes[] = {{'"', "\\\""}, {'\\', "\\\\"}, {'\n', "\\n"},
                                                               {'\r', "\\r"}, {'\t', "\\t"},  {'\0', "\\0"}};

std::string escaped(char c) {
  for (const auto& [named, escape] : named_escapes) {
    if (c == named) return std::string(escape);
  }
  // Bytes from 0x80 upward count as printable here and pass through unchanged, which leaves UTF-8
  // text readable.
  if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) return std::string(1, c);
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(c));
  return escape;
}

// A text in double quotes with quotes, backslashes and control characters escaped, so that a
// log line shows exactly which realm or path was used.
std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) out += escaped(c);
  return out + '"';
}

std::string quoted_path(const fs::path& path) { return quoted_text(to_utf8_lossy(path.native())); }

// Maps the classified start failure to the advice appended to the error; Other and any unlisted
// case fall through to the generic advice.
std::string_view launch_advice(platform::StartFailure failure) {
  switch (failure) {
    case platform::StartFailure::NotFound:
      return "Check that system/l2.exe and its folder still exist.";
    case platform::StartFailure::AccessDenied:
      return "Check Windows permissions and antivirus protection history.";
    case platform::StartFailure::BadFormat:
      return "The EXE is invalid or incompatible with this Windows installation; run Full Check.";
    case platform::StartFailure::ElevationRequired:
      return "Windows requires elevation. Check l2.exe's Run as administrator compatibility setting.";
    case platform::StartFailure::ElevationCancelled:
      return "The Windows administrator prompt was cancelled. Click Play again and approve it to start the game.";
    case platform::StartFailure::SideBySide:
      return "Windows could not load a side-by-side runtime dependency. Check Event Viewer for the missing component.";
    case platform::StartFailure::Other:
      break;
  }
  return "Try opening system/l2.exe directly and check any Windows error dialog.";
}

std::string start_failure_text(const platform::ProcessError& error) {
  // An OS code of 13 prints as "Some(13)", and a missing code prints as "None", matching the texts
  // the tests expect.
  const std::string code = error.os_code ? "Some(" + std::to_string(*error.os_code) + ")" : "None";
  return error.text + " (OS code " + code + "). " + std::string(launch_advice(platform::classify_start_failure(error)));
}

void report_elevation_prompt(AppHandle& app, LauncherState& state) {
  set_status(app, state, std::string(elevation_prompt_text));
}

std::vector<std::string> launch_arguments(const LauncherConfig& config, const std::string& realm_id) {
  // Finds the selected realm by its id; an unknown or retired realm starts the game with no
  // arguments rather than failing.
  const auto realm = std::ranges::find(config.realms, realm_id, &Realm::id);
  return realm == config.realms.end() ? std::vector<std::string>() : realm->launch_arguments;
}

void log_play_request(const LauncherState& state, const std::string& realm_id) {
  const auto program = platform::current_executable_path();
  // The launcher's own path is logged when the platform reports it, otherwise "None".
  const std::string launcher_exe = program ? "Some(" + quoted_path(*program) + ")" : "None";
  append_launch_log(state.data_folder(), "Play requested: realm=" + quoted_text(realm_id) +
                                             ", os=" + std::string(platform::operating_system_name) +
                                             ", launcher_arch=" + std::string(platform::architecture_name) +
                                             ", launcher_exe=" + launcher_exe);
}

void log_executable(const LauncherState& state, const fs::path& game_folder, const fs::path& executable,
                    std::size_t argument_count) {
  std::error_code error;
  // The status lookup reports errors through the error code instead of throwing, so a failed
  // lookup logs exists=false.
  const bool exists = fs::exists(fs::status(executable, error));
  const auto size = exists ? fs::file_size(executable, error) : 0;
  // The size is logged only when the file exists and reading its size set no error.
  const std::string size_text = exists && !error ? "Some(" + std::to_string(size) + ")" : "None";
  append_launch_log(state.data_folder(), "Game folder=" + quoted_path(game_folder) +
                                             ", executable=" + quoted_path(executable) +
                                             ", exists=" + (exists ? "true" : "false") + ", size=" + size_text +
                                             ", argument_count=" + std::to_string(argument_count));
}

// A direct start that the system refuses for want of elevation is tried once more through the
// elevation prompt, whose outcome then stands.
platform::SpawnResult start_game(AppHandle& app, LauncherState& state, platform::ProcessLauncher& processes,
                                 const fs::path& executable, const std::vector<std::string>& arguments,
                                 const fs::path& working_folder) {
  auto started = processes.spawn_detached(executable, arguments, working_folder);
  // Success, and any failure other than ElevationRequired, return as they are; only that one
  // failure earns the elevated retry.
  if (started || platform::classify_start_failure(started.error()) != platform::StartFailure::ElevationRequired) {
    return started;
  }
  append_launch_log(state.data_folder(),
                    "Direct launch returned OS error 740; requesting game elevation through Windows UAC");
  // The prompt status is published before the elevated start, so the player sees why a system
  // prompt appears.
  report_elevation_prompt(app, state);
  return processes.spawn_elevated(executable, arguments, working_folder);
}

// The game runs whether or not it can be watched: without a monitor the start status would
// promise a check that never comes, so it says why there is none, and the launch still counts.
void report_unwatched_start(AppHandle& app, LauncherState& state, const std::string& pid,
                            const std::string& start_status, const std::string& reason) {
  const std::string finding = "Game process started (PID " + pid + "), but its startup cannot be checked: " + reason;
  append_launch_log(state.data_folder(), finding);
  {
    auto data = state.lock();
    // A status published by someone else since the start is left as it is; the log still records
    // the finding.
    if (data->status == start_status) data->status = finding;
  }
  publish_state(app, state);
}

void hand_to_monitor(AppHandle& app, const std::shared_ptr<LauncherState>& state, platform::GameProcess process,
                     const std::string& pid, std::string start_status, const MonitorTiming& timing) {
  // A task must be copyable, the process is not: it waits in shared ownership for its one move.
  auto handed = std::make_shared<platform::GameProcess>(std::move(process));
  // The task gets its own copies of the state pointer, start status and timing, and takes the
  // process only when it runs. If the task cannot be spawned, the game is already running and only
  // the status explains that it goes unwatched.
  auto started = app.spawn([&app, state, handed, start_status, timing] {
    monitor_game_launch(app, *state, std::move(*handed), start_status, timing);
  });
  if (!started) report_unwatched_start(app, *state, pid, start_status, started.error());
}

[[nodiscard]] std::expected<void, std::string> launch_game(AppHandle& app, const std::shared_ptr<LauncherState>& state,
                                                           const PlayServices& services) {
  // The realm is read under a lock that ends with this statement, so the rest of the launch runs
  // without holding the state lock.
  const std::string realm_id = state->lock()->selected_realm;
  log_play_request(*state, realm_id);
  const auto arguments = launch_arguments(state->config(), realm_id);

  const auto game_folder = get_game_folder(*state);
  if (!game_folder) {
    return std::unexpected(std::string(game_folder_unavailable));
  }
  // Resolving the path can refuse it, for example when it passes through a symlink; that error is
  // returned unchanged.
  const auto executable = resolve_game_path(*game_folder, game_executable);
  if (!executable) return std::unexpected(executable.error());
  // Logged before the existence check, so a missing client still leaves its folder and
  // exists=false in the log.
  log_executable(*state, *game_folder, *executable, arguments.size());
  std::error_code error;
  if (!fs::exists(*executable, error)) return std::unexpected("Game executable is missing: system/l2.exe");

  // The game runs in its executable's folder, game/system for system/l2.exe; the game folder is
  // used only when the path has no parent.
  const fs::path working_folder = executable->has_parent_path() ? executable->parent_path() : *game_folder;
  append_launch_log(state->data_folder(),
                    "Working directory=" + quoted_path(working_folder) + "; spawning detached game process");
  auto started = start_game(app, *state, services.processes, *executable, arguments, working_folder);
  if (!started) return std::unexpected(start_failure_text(started.error()));

  const std::string pid = std::to_string(started->pid());
  append_launch_log(state->data_folder(), "Process created: game_pid=" + pid);
  // The same text is given to the monitor, which compares against it before replacing the status.
  std::string start_status = "Game process started (PID " + pid + "); checking startup...";
  set_status(app, *state, start_status);
  hand_to_monitor(app, state, std::move(*started), pid, std::move(start_status), services.monitor);
  return {};
}

// An exception escaping the launch must still reach the player as a failed launch.
[[nodiscard]] std::expected<void, std::string> run_launch(AppHandle& app, const std::shared_ptr<LauncherState>& state,
                                                          const PlayServices& services) {
  try {
    return launch_game(app, state, services);
  } catch (const std::exception& failure) {
    return std::unexpected("Launch task failed: " + std::string(failure.what()));
  }
}

bool refuse_unless_ready(LauncherState& state) {
  const auto data = state.lock();
  // Play needs both a finished sync and verified files; either flag alone refuses.
  if (!data->syncing && data->files_ready) return false;
  // Logged under the state lock, so that the refusal and the state it saw belong together.
  append_launch_log(state.data_folder(), "Play refused: client is syncing or not ready");
  return true;
}

std::string report_launch_failure(AppHandle& app, LauncherState& state, const std::string& error) {
  // The same message is logged, set as the status and returned, so page, status and log all agree.
  std::string message = error + " Log: " + launch_log_display_path(state.data_folder());
  append_launch_log(state.data_folder(), "Launch failed: " + message);
  set_status(app, state, "Launch failed: " + message);
  return message;
}

}  // namespace

std::expected<void, std::string> launcher_play(AppHandle& app, const std::shared_ptr<LauncherState>& state,
                                               const PlayServices& services) {
  if (refuse_unless_ready(*state)) return std::unexpected(std::string(not_ready_text));
  // Started before the launch and whatever its outcome, so a failed launch still triggers one
  // release check.
  services.start_release_check(app, state);
  auto launched = run_launch(app, state, services);
  if (!launched) return std::unexpected(report_launch_failure(app, *state, launched.error()));
  return {};
}

CommandResult launcher_play(CommandContext& context, const nlohmann::json&) {
  platform::SystemProcessLauncher processes;
  // Real process starts with default monitor timing; the release-check starter comes from the
  // command context.
  auto played = launcher_play(context.app, context.state, {processes, context.start_release_check, {}});
  if (!played) return std::unexpected(played.error());
  return std::string(null_result);
}

}  // namespace gravenholt

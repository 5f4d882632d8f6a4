/*
 * Watches a just-started game process, turns how it ended into a readable finding, writes that to
 * the launch log and, if nothing newer was shown, makes it the launcher status. watch_game_start
 * polls through a supplied function, so it runs without a real process. monitor_game_launch wires
 * that function to the platform poll, holds the state lock only to compare and replace the status,
 * then publishes.
 */
#include "src/commands/game_monitor.h"

#include <charconv>
#include <cstdio>
#include <thread>

#include "src/launch_log/launch_log.h"
#include "src/state/state_view.h"
#include "src/util/utf8.h"

namespace gravenholt {
namespace {

constexpr std::string_view launch_completed_text = "Game launch completed.";

// Windows status codes a broken client typically dies with.
constexpr std::uint32_t access_violation = 0xC0000005;
constexpr std::uint32_t invalid_image_format = 0xC000007B;
constexpr std::uint32_t dll_not_found = 0xC0000135;

// A signal takes precedence over the code; otherwise only the three known codes get a note.
std::string exit_diagnosis(const platform::ProcessExit& exit) {
  if (exit.signal) return " (killed by signal " + platform::signal_name(*exit.signal) + ")";
  switch (exit.code) {
    case access_violation:
      return " (access violation)";
    case invalid_image_format:
      return " (invalid executable/DLL format)";
    case dll_not_found:
      return " (a required DLL could not be found)";
    default:
      return "";
  }
}

std::string hex8(std::uint32_t value) {
  char digits[9];
  // %08X pads to eight uppercase hex digits, so 259 becomes "00000103"; nine bytes leave room for
  // the terminator.
  std::snprintf(digits, sizeof digits, "%08X", value);
  return digits;
}

// Seconds with one digit after the point, from a single-precision value.
std::string seconds_text(std::chrono::nanoseconds elapsed) {
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  // Splitting off whole seconds keeps the fraction precise in a float; e.g. 1.5e9 ns gives 1 +
  // 0.5, printed "1.5".
  const float seconds = static_cast<float>(whole.count()) + static_cast<float>((elapsed - whole).count()) / 1e9f;
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 1).ptr;
  return std::string(text, end);
}

// "15" for the usual limit; a shortened watch still names its own ("0.05").
std::string limit_text(std::chrono::milliseconds limit) {
  char text[32];
  // Shortest form, no fixed precision: 15000 ms prints "15", 50 ms "0.05".
  const auto end = std::to_chars(text, text + sizeof text, static_cast<float>(limit.count()) / 1000.0f).ptr;
  return std::string(text, end);
}

StartFinding exit_finding(const platform::ProcessExit& exit, std::chrono::nanoseconds elapsed, std::uint32_t pid,
                          const std::string& log_path) {
  // Success is judged on the exit code alone.
  const bool clean = exit.code == 0;
  const std::string detail = clean ? "Clean exit; the process may have handed off to another process."
                                   : "Try system/l2.exe directly. Log: " + log_path;
  return {"Game process exited after " + seconds_text(elapsed) + "s (PID " + std::to_string(pid) + "), code " +
              exit_code_text(exit) + ". " + detail,
          clean};
}

}  // namespace

std::string launch_log_display_path(const std::filesystem::path& data_folder) {
  return to_utf8_lossy((data_folder / launch_log_file_name).string());
}

std::string exit_code_text(const platform::ProcessExit& exit) {
  // Casting to int32 gives the signed form, so 0xC0000135 reads -1073741515.
  return std::to_string(static_cast<std::int32_t>(exit.code)) + " / 0x" + hex8(exit.code) + exit_diagnosis(exit);
}

StartFinding watch_game_start(const std::function<ProcessPoll()>& poll, std::uint32_t pid, const MonitorTiming& timing,
                              const std::string& log_path) {
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    // elapsed is taken after each poll, so a slow poll still counts toward the limit.
    const ProcessPoll polled = poll();
    const auto elapsed = std::chrono::steady_clock::now() - started;
    if (!polled) {
      return {
          "Cannot check game process (PID " + std::to_string(pid) + "): " + polled.error().text + ". Log: " + log_path,
          false};
    }
    if (*polled) return exit_finding(**polled, elapsed, pid, log_path);
    // The limit is checked only after a poll says the process still runs, so at least one poll
    // always happens, even with a zero limit.
    if (elapsed >= timing.watch_limit) {
      return {"Game process is still running after " + limit_text(timing.watch_limit) + "s (PID " +
                  std::to_string(pid) + ").",
              false};
    }
    std::this_thread::sleep_for(timing.poll_period);
  }
}

void monitor_game_launch(AppHandle& app, LauncherState& state, platform::GameProcess process,
                         const std::string& start_status, const MonitorTiming& timing) {
  const StartFinding finding = watch_game_start([&] { return platform::poll_game_process(process); }, process.pid(),
                                                timing, launch_log_display_path(state.data_folder()));
  append_launch_log(state.data_folder(), finding.text);
  {
    // On success the fixed completion text replaces the start status, on failure the finding
    // itself; a changed status is kept, yet the state is published either way.
    auto data = state.lock();
    // Anything published since the start (a sync, another launch) is newer than this finding.
    if (data->status == start_status)
      data->status = finding.success ? std::string(launch_completed_text) : finding.text;
  }
  publish_state(app, state);
}

}  // namespace gravenholt

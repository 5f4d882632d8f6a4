/*
 * Checks the game monitor's exit texts, its polling loop and its status handling. ScriptedPolls
 * drives the loop, so every outcome can be forced without a process. The fixture then runs real
 * shell scripts in a scratch folder to test monitor_game_launch end to end, including the launch
 * log it writes.
 */
#include "src/commands/game_monitor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <vector>

#include "src/launch_log/launch_log.h"
#include "tests/support/recording_app.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/stand_in_programs.h"

namespace gravenholt {
namespace {

namespace fs = std::filesystem;
using platform::ProcessError;
using platform::ProcessExit;

// The stand-in games end by themselves; the watch only must not give up before they do.
constexpr MonitorTiming quick_watch{std::chrono::milliseconds(2), testing::patient_wait};

TEST(ExitCodeText, ShowsTheCodeSignedAndInHexWithWhatItMeans) {
  // A signal exit carries code 128 plus the signal number, here 137, and the signal name replaces
  // any code note.
  const std::pair<ProcessExit, std::string> cases[] = {
      {{0, std::nullopt}, "0 / 0x00000000"},
      {{1, std::nullopt}, "1 / 0x00000001"},
      {{259, std::nullopt}, "259 / 0x00000103"},
      {{0xC0000135, std::nullopt}, "-1073741515 / 0xC0000135 (a required DLL could not be found)"},
      {{0xC0000005, std::nullopt}, "-1073741819 / 0xC0000005 (access violation)"},
      {{0xC000007B, std::nullopt}, "-1073741701 / 0xC000007B (invalid executable/DLL format)"},
      {{128 + SIGKILL, SIGKILL}, "137 / 0x00000089 (killed by signal SIGKILL)"},
  };
  for (const auto& [exit, text] : cases) EXPECT_EQ(exit_code_text(exit), text);
}

// Answers polls from a script; once the script is used up the process keeps running.
class ScriptedPolls {
 public:
  explicit ScriptedPolls(std::vector<ProcessPoll> answers) : answers_(std::move(answers)) {}
  ProcessPoll operator()() {
    ++count_;
    // Answers past the script report a running process, which lets an empty script reach the watch
    // limit.
    if (count_ > answers_.size()) return std::optional<ProcessExit>();
    return answers_[count_ - 1];
  }
  std::size_t count() const { return count_; }

 private:
  std::vector<ProcessPoll> answers_;
  std::size_t count_ = 0;
};

TEST(WatchGameStart, FindsTheEndAFailedPollOrAProcessStillRunning) {
  const ProcessPoll running = std::optional<ProcessExit>();
  struct Case {
    std::vector<ProcessPoll> polls;
    std::string finding;
    bool success;
  };
  const Case cases[] = {
      {{running, running, ProcessExit{0, std::nullopt}},
       "Game process exited after 0.0s (PID 42), code 0 / 0x00000000. "
       "Clean exit; the process may have handed off to another process.",
       true},
      {{ProcessExit{0xC0000135, std::nullopt}},
       "Game process exited after 0.0s (PID 42), code -1073741515 / 0xC0000135 (a required DLL could not be "
       "found). Try system/l2.exe directly. Log: /data/launcher-launch.log",
       false},
      {{running, std::unexpected(ProcessError::from_os_code(ECHILD))},
       "Cannot check game process (PID 42): No child processes (os error 10). Log: /data/launcher-launch.log",
       false},
      {{}, "Game process is still running after 0.05s (PID 42).", false},
  };
  for (const auto& c : cases) {
    ScriptedPolls polls(c.polls);
    // No pause between polls, so that an exit is found at 0.0 s however busy the machine is.
    const MonitorTiming no_pause{std::chrono::milliseconds(0), std::chrono::milliseconds(50)};
    // The 50 ms limit is what the still-running case prints as "0.05s".
    const StartFinding finding = watch_game_start(std::ref(polls), 42, no_pause, "/data/launcher-launch.log");
    EXPECT_EQ(finding.text, c.finding);
    EXPECT_EQ(finding.success, c.success);
    // An empty script runs to the limit, so with no pause there must be more than two polls;
    // otherwise the count must equal the script length, showing the loop stops at its first
    // finding.
    if (c.polls.empty())
      EXPECT_GT(polls.count(), 2u) << "polls until the limit";
    else
      EXPECT_EQ(polls.count(), c.polls.size()) << "stops at the first finding";
  }
}

class GameMonitor : public ::testing::Test {
 protected:
  GameMonitor()
      : state_(std::make_shared<LauncherState>(folder_.path() / "data", LauncherConfig{}, LauncherStateData{})) {}

  platform::GameProcess start(std::string_view script) {
    testing::write_shell_script(folder_.path() / "game", script);
    // Started detached, with the scratch folder as working directory and no arguments.
    auto started = platform::spawn_detached(folder_.path() / "game", {}, folder_.path());
    EXPECT_TRUE(started) << started.error().text;
    return std::move(*started);
  }

  ScratchFolder folder_;
  testing::RecordingApp app_;
  std::shared_ptr<LauncherState> state_;
};

TEST_F(GameMonitor, ReplacesOnlyItsOwnStartStatus) {
  const std::string start_status = "Game process started (PID 1); checking startup...";
  // The first pass leaves the start status in place, so it must be replaced; the second sets
  // another status, which must survive the finding.
  for (const std::string_view current : {std::string_view(start_status), std::string_view("Checking files...")}) {
    state_->lock()->status = std::string(current);
    auto process = start("exit 0\n");
    const auto pid = process.pid();
    monitor_game_launch(app_, *state_, std::move(process), start_status, quick_watch);

    const std::string expected = current == start_status ? "Game launch completed." : "Checking files...";
    ASSERT_FALSE(app_.statuses().empty());
    EXPECT_EQ(app_.statuses().back(), expected);
    // The finding is logged in both passes, whatever happened to the status.
    EXPECT_NE(read_file(state_->data_folder() / launch_log_file_name)
                  .find("s (PID " + std::to_string(pid) + "), code 0 / 0x00000000. Clean exit"),
              std::string::npos);
    // Waits until the exited script has been reaped, so no child is left between passes.
    EXPECT_TRUE(testing::wait_until_reaped(pid));
  }
  // Each monitor_game_launch publishes exactly once, even when it keeps the other status.
  EXPECT_EQ(app_.statuses().size(), 2u) << "one publish per watch";
}

}  // namespace
}  // namespace gravenholt

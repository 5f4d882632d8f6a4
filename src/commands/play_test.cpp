#include "src/commands/play.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "src/commands/dispatcher.h"
#include "src/launch_log/launch_log.h"
#include "src/platform/process_info.h"
#include "tests/support/recording_app.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/stand_in_programs.h"

namespace gravenholt {
namespace {

namespace fs = std::filesystem;
using platform::ProcessError;

// The status set before an elevated start, checked as the first status in the elevation cases.
constexpr std::string_view elevation_status =
    "Game requires administrator permission; approve the Windows prompt to play.";

// Starts programs for real, except where a test scripts the system's refusal: the direct start
// can be made to fail (740: elevation required) and the elevated start to fail (1223: prompt
// declined) instead of starting the program.
class ScriptedLauncher final : public platform::ProcessLauncher {
 public:
  // One recorded start request, comparable so that a test can check the elevated retry repeated
  // the direct call exactly.
  struct Call {
    fs::path program;
    std::vector<std::string> arguments;
    fs::path working_folder;
    bool operator==(const Call&) const = default;
  };

  platform::SpawnResult spawn_detached(const fs::path& program, const std::vector<std::string>& arguments,
                                       const fs::path& working_folder) override {
    // Recorded before any scripted outcome, so even a thrown or refused start shows up as a call.
    direct_calls.push_back({program, arguments, working_folder});
    // Stands for a launch that throws instead of returning an error; run_launch must turn it into
    // "Launch task failed: ...".
    if (throw_on_start) throw std::runtime_error("out of memory");
    if (direct_failure) return std::unexpected(*direct_failure);
    return platform::spawn_detached(program, arguments, working_folder);
  }

  platform::SpawnResult spawn_elevated(const fs::path& program, const std::vector<std::string>& arguments,
                                       const fs::path& working_folder) override {
    elevated_calls.push_back({program, arguments, working_folder});
    if (elevated_failure) return std::unexpected(*elevated_failure);
    // An unscripted elevated start simply starts the program directly, so the success path can
    // reach a real process.
    return platform::spawn_detached(program, arguments, working_folder);
  }

  std::optional<ProcessError> direct_failure;
  std::optional<ProcessError> elevated_failure;
  bool throw_on_start = false;
  std::vector<Call> direct_calls;
  std::vector<Call> elevated_calls;
};

// Splits on newlines; a final line without a newline is still returned.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Findings carry the measured time; tests compare everything else.
std::string without_seconds(const std::string& text) {
  // "after 0.05s" and "after 1.2s" both become "after <t>s"; only one decimal digit matches.
  return std::regex_replace(text, std::regex("after [0-9]+\\.[0-9]s"), "after <t>s");
}

// A game folder with a ready client, a data folder and a Play button to press.
struct PlayBench {
  PlayBench() { fs::create_directories(system); }

  std::shared_ptr<LauncherState> make_state() {
    // Two realms point at the same client: "seasonal" has two arguments, one containing a space,
    // and "test" has none.
    LauncherConfig config{"https://site.test/",
                          "https://site.test/u/",
                          {{"seasonal", "Seasonal", "https://site.test/s", "system/l2.exe", {"-windowed", "two words"}},
                           {"test", "Test", "https://site.test/t", "system/l2.exe", {}}}};
    return std::make_shared<LauncherState>(data, std::move(config), initial);
  }

  // The stand-in client: writes its process id, its folder and its arguments, then runs `tail`.
  void write_game(std::string_view tail) {
    const std::string record_file = record.string();
    // The record goes to a temporary file and is then moved into place, so a reader waiting for it
    // never sees a half-written record. Each argument is wrapped in <...> so that spaces inside an
    // argument stay visible.
    testing::write_shell_script(system / "l2.exe",
                                "{ echo \"$$\"; pwd; for a in \"$@\"; do printf '<%s>\\n' \"$a\"; done; } > '" +
                                    record_file + ".tmp'\nmv '" + record_file + ".tmp' '" + record_file + "'\n" +
                                    std::string(tail));
  }

  // Presses Play and waits for everything it started in the background.
  std::expected<void, std::string> play() {
    // Joining the tasks lets the monitor's final status and log line land before the test looks.
    auto result = play_without_waiting();
    app.join_tasks();
    return result;
  }

  std::expected<void, std::string> play_without_waiting() {
    // The release-check starter only counts calls; tests expect 1 for every accepted request and 0
    // for a refusal.
    const PlayServices services{
        launcher, [this](AppHandle&, const std::shared_ptr<LauncherState>&) { ++release_checks; }, timing};
    return launcher_play(app, state, services);
  }

  // The messages of the diagnostics log, without time, version and process id.
  std::vector<std::string> log() const {
    std::vector<std::string> messages;
    for (const std::string& line : lines_of(read_file(data / launch_log_file_name))) {
      // Each message is the text after the first space that follows the " pid=" field, which drops
      // the line's time, version and pid prefix.
      const auto pid = line.find(" pid=");
      messages.push_back(line.substr(line.find(' ', pid + 1) + 1));
    }
    return messages;
  }

  std::string log_path() const { return (data / launch_log_file_name).string(); }

  // The process id, working folder and arguments the client recorded.
  std::vector<std::string> recorded() const {
    // The client writes its record asynchronously after the start, so this polls until the file
    // exists before reading it.
    EXPECT_TRUE(testing::wait_until([&] { return fs::exists(record); })) << "the client never ran";
    return lines_of(read_file(record));
  }

  // The first recorded line is the shell's $$, the process id of the client itself.
  std::uint32_t game_pid() const { return static_cast<std::uint32_t>(std::stoul(recorded().at(0))); }

  ScratchFolder folder;
  const fs::path game = folder.path() / "game";
  const fs::path system = game / "system";
  const fs::path data = folder.path() / "data";
  const fs::path record = folder.path() / "record.txt";
  // A ready client: installed in the game folder, not syncing, files verified. Tests change this
  // before make_state to set up refusals or a missing folder.
  LauncherStateData initial = [this] {
    LauncherStateData ready;
    ready.install_dir = game;
    ready.syncing = false;
    ready.files_ready = true;
    ready.status = "Ready to play.";
    return ready;
  }();
  // Short monitor timing keeps the tests fast; the watch limit can be shortened per case.
  MonitorTiming timing{std::chrono::milliseconds(2), testing::patient_wait};
  ScriptedLauncher launcher;
  std::atomic<int> release_checks = 0;
  testing::RecordingApp app;  // last, so that its tasks end before what they use goes away
  std::shared_ptr<LauncherState> state;
};

TEST(Play, StartsTheClientWithTheRealmsArgumentsInItsFolderAndReportsTheCleanStart) {
  PlayBench bench;
  bench.write_game("exit 0\n");
  bench.state = bench.make_state();

  ASSERT_TRUE(bench.play());

  const std::string pid = std::to_string(bench.game_pid());
  // The record proves the working folder is game/system and that "two words" arrived as one
  // argument.
  EXPECT_EQ(bench.recorded(), (std::vector<std::string>{pid, bench.system.string(), "<-windowed>", "<two words>"}));
  EXPECT_EQ(bench.app.statuses(),
            (std::vector<std::string>{"Game process started (PID " + pid + "); checking startup...",
                                      "Game launch completed."}));
  const auto program = platform::current_executable_path();
  ASSERT_TRUE(program);
  const auto log = bench.log();
  // Five messages: the request, the executable, the working folder, the process creation and the
  // monitor's finding.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0], "Play requested: realm=\"seasonal\", os=linux, launcher_arch=x86_64, launcher_exe=Some(\"" +
                        program->string() + "\")");
  EXPECT_EQ(log[1], "Game folder=\"" + bench.game.string() + "\", executable=\"" + (bench.system / "l2.exe").string() +
                        "\", exists=true, size=Some(" + std::to_string(fs::file_size(bench.system / "l2.exe")) +
                        "), argument_count=2");
  EXPECT_EQ(log[2], "Working directory=\"" + bench.system.string() + "\"; spawning detached game process");
  EXPECT_EQ(log[3], "Process created: game_pid=" + pid);
  // Exit code 0 reads as a clean exit that may be a hand-off to another process.
  EXPECT_EQ(without_seconds(log[4]), "Game process exited after <t>s (PID " + pid +
                                         "), code 0 / 0x00000000. Clean exit; the process may have handed off to "
                                         "another process.");
  // One accepted request starts exactly one release check.
  EXPECT_EQ(bench.release_checks, 1);
  EXPECT_TRUE(testing::wait_until_reaped(bench.game_pid()));
}

TEST(Play, ARealmWithoutConfigurationStartsTheClientWithoutArguments) {
  PlayBench bench;
  bench.write_game("exit 0\n");
  // A realm absent from the configuration, with a quote and a newline, to show both the empty
  // argument list and the escaping in the log.
  bench.initial.selected_realm = "retired \"old\"\n";
  bench.state = bench.make_state();

  ASSERT_TRUE(bench.play());

  // Only the pid and folder lines, since no <...> argument lines were written.
  EXPECT_EQ(bench.recorded().size(), 2u) << "process id and folder only";
  const auto log = bench.log();
  ASSERT_GE(log.size(), 2u);
  // The quote and newline appear as \" and \n inside the quoted realm.
  EXPECT_TRUE(log[0].starts_with("Play requested: realm=\"retired \\\"old\\\"\\n\", os=linux,")) << log[0];
  EXPECT_TRUE(log[1].ends_with(", argument_count=0")) << log[1];
}

TEST(Play, TheMonitorsFindingBecomesTheStatus) {
  struct Case {
    std::string tail;
    std::chrono::milliseconds watch_limit;
    std::string finding;  // {pid} and {log} are filled in
  };
  // Exit 3, death by SIGKILL, and a client still running when the watch ends. 137 is 128 + 9 for
  // SIGKILL, shown as 0x89. The third client loops until a stop file appears or l2.exe disappears,
  // and outlasts its 50 ms watch limit.
  const Case cases[] = {
      {"exit 3\n", testing::patient_wait,
       "Game process exited after <t>s (PID {pid}), code 3 / 0x00000003. Try system/l2.exe directly. Log: {log}"},
      {"kill -KILL $$\n", testing::patient_wait,
       "Game process exited after <t>s (PID {pid}), code 137 / 0x00000089 (killed by signal SIGKILL). "
       "Try system/l2.exe directly. Log: {log}"},
      {"while [ ! -e stop ] && [ -e l2.exe ]; do sleep 0.01; done\n", std::chrono::milliseconds(50),
       "Game process is still running after 0.05s (PID {pid})."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    PlayBench bench;
    bench.write_game(c.tail);
    // Set before make_state, but the timing is read only when play builds its services.
    bench.timing.watch_limit = c.watch_limit;
    bench.state = bench.make_state();

    ASSERT_TRUE(bench.play());

    const std::string pid = std::to_string(bench.game_pid());
    // Fills the case's placeholders with this run's pid and log path before comparing.
    const std::string finding = std::regex_replace(std::regex_replace(c.finding, std::regex("\\{pid\\}"), pid),
                                                   std::regex("\\{log\\}"), bench.log_path());
    const auto statuses = bench.app.statuses();
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0], "Game process started (PID " + pid + "); checking startup...");
    EXPECT_EQ(without_seconds(statuses[1]), finding);
    EXPECT_EQ(without_seconds(bench.log().back()), finding);

    // Ends the looping client of the third case; the other clients have already exited.
    testing::write_file(bench.system / "stop", "", false);
    EXPECT_TRUE(testing::wait_until_reaped(bench.game_pid()));
  }
}

TEST(Play, AGameThatCannotBeWatchedStillCountsAsStarted) {
  PlayBench bench;
  bench.write_game("exit 0\n");
  bench.state = bench.make_state();
  // Every background task spawn is refused from the first one, so the monitor never runs.
  bench.app.refuse_spawns_after(0, "Cannot start a background task: Resource temporarily unavailable (os error 11)");

  // Play still succeeds, because the game process did start.
  ASSERT_TRUE(bench.play());

  const std::string pid = std::to_string(bench.game_pid());
  const std::string finding = "Game process started (PID " + pid +
                              "), but its startup cannot be checked: Cannot start a background task: Resource "
                              "temporarily unavailable (os error 11)";
  EXPECT_EQ(bench.app.statuses(),
            (std::vector<std::string>{"Game process started (PID " + pid + "); checking startup...", finding}));
  EXPECT_EQ(bench.log().back(), finding);
  EXPECT_TRUE(testing::wait_until_reaped(bench.game_pid()));
}

TEST(Play, AStatusPublishedDuringTheWatchOutlivesIt) {
  PlayBench bench;
  bench.write_game("while [ ! -e go ] && [ -e l2.exe ]; do sleep 0.01; done\n");
  bench.state = bench.make_state();

  ASSERT_TRUE(bench.play_without_waiting());
  // Changed after the start status was set but while the client waits, so the monitor's finding
  // must not replace it.
  bench.state->lock()->status = "Checking files...";
  // Releases the waiting client so that the monitor observes its exit.
  testing::write_file(bench.system / "go", "", false);
  bench.app.join_tasks();

  // The status published during the watch stays, yet the finding is still logged.
  EXPECT_EQ(bench.app.statuses().back(), "Checking files...");
  EXPECT_TRUE(bench.log().back().starts_with("Game process exited after ")) << bench.log().back();
  EXPECT_TRUE(testing::wait_until_reaped(bench.game_pid()));
}

TEST(Play, EveryLaunchFailureNamesTheLogAndBecomesTheStatus) {
  struct Case {
    std::string name;
    std::function<void(PlayBench&)> arrange;
    std::string error;  // before " Log: <path>"
  };
  // Each case breaks one step of the launch; every error is followed by " Log: <path>" in the
  // result, the status and the log.
  const Case cases[] = {
      {"no game folder", [](PlayBench& b) { b.initial.install_dir.reset(); },
       "Game folder unavailable. Place the updater in your game folder and restart it."},
      {"client missing", [](PlayBench&) {}, "Game executable is missing: system/l2.exe"},
      {"system is a link",
       [](PlayBench& b) {
         // The client itself is valid, so only the symlinked system folder can cause the refusal.
         b.write_game("exit 0\n");  // a real client, but reached through a link
         fs::rename(b.system, b.folder.path() / "real-system");
         fs::create_directory_symlink(b.folder.path() / "real-system", b.system);
       },
       "Game path contains a symlink or junction: system/l2.exe"},
      {"not executable", [](PlayBench& b) { testing::write_file(b.system / "l2.exe", "#!/bin/sh\n", false); },
       "Permission denied (os error 13) (OS code Some(13)). Check Windows permissions and antivirus protection "
       "history."},
      {"random bytes",
       [](PlayBench& b) {
         // Executable bytes that are not a program give exec format error (8) and the bad-format
         // advice.
         testing::write_file(b.system / "l2.exe", std::string("\x8f\x13\xd2\x00\x7a\xe1\x55", 7), true);
       },
       "Exec format error (os error 8) (OS code Some(8)). The EXE is invalid or incompatible with this Windows "
       "installation; run Full Check."},
      {"interpreter missing",
       [](PlayBench& b) { testing::write_file(b.system / "l2.exe", "#!/nonexistent/sh\n", true); },
       "No such file or directory (os error 2) (OS code Some(2)). Check that system/l2.exe and its folder still "
       "exist."},
      {"other system error",
       [](PlayBench& b) {
         b.write_game("exit 0\n");
         // A scripted EIO has no specific class and gets the generic advice.
         b.launcher.direct_failure = ProcessError::from_os_code(EIO);
       },
       "Input/output error (os error 5) (OS code Some(5)). Try opening system/l2.exe directly and check any Windows "
       "error dialog."},
      {"side-by-side dependency missing",
       [](PlayBench& b) {
         b.write_game("exit 0\n");
         // The side-by-side code must be classified on any platform the test runs on.
         b.launcher.direct_failure = ProcessError::from_os_code(platform::side_by_side_code);
       },
       "The application has failed to start because its side-by-side configuration is incorrect. Please see the "
       "application event log or use the command-line sxstrace.exe tool for more detail. (os error 14001) (OS code "
       "Some(14001)). Windows could not load a side-by-side runtime dependency. Check Event Viewer for the missing "
       "component."},
      {"launch task crashed",
       [](PlayBench& b) {
         b.write_game("exit 0\n");
         // Throws from inside the direct start to exercise run_launch's catch.
         b.launcher.throw_on_start = true;
       },
       "Launch task failed: out of memory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlayBench bench;
    c.arrange(bench);
    bench.state = bench.make_state();

    const auto result = bench.play();

    const std::string message = c.error + " Log: " + bench.log_path();
    EXPECT_EQ(result, std::unexpected(message));
    // A failure publishes exactly one status, with no intermediate start status.
    EXPECT_EQ(bench.app.statuses(), std::vector<std::string>{"Launch failed: " + message});
    EXPECT_EQ(bench.log().back(), "Launch failed: " + message);
    // None of these failures is an elevation request, so no elevated start is tried.
    EXPECT_TRUE(bench.launcher.elevated_calls.empty());
    // The release check starts before the launch, so it runs once even when the launch fails.
    EXPECT_EQ(bench.release_checks, 1);
  }
}

TEST(Play, AMissingClientIsLoggedAsAbsent) {
  PlayBench bench;
  bench.state = bench.make_state();
  ASSERT_FALSE(bench.play());
  // With no client written, the executable line logs exists=false and size=None; argument_count is
  // still 2 from the realm.
  EXPECT_TRUE(bench.log().at(1).ends_with("\", exists=false, size=None, argument_count=2")) << bench.log().at(1);
  // The existence check returns before any start is attempted.
  EXPECT_TRUE(bench.launcher.direct_calls.empty());
}

TEST(Play, ElevationRequiredGoesThroughThePromptWhoseAnswerStands) {
  struct Case {
    std::optional<ProcessError> elevated_failure;
    std::string final_status;  // {pid} and {log} are filled in
  };
  // The outcomes of the one elevated retry are success, a cancelled prompt, elevation required
  // again, and a launcher error without an OS code. None of them leads to a further attempt.
  const Case cases[] = {
      {std::nullopt, "Game launch completed."},
      {ProcessError::from_os_code(platform::elevation_cancelled_code),
       "Launch failed: The operation was canceled by the user. (os error 1223) (OS code Some(1223)). The Windows "
       "administrator prompt was cancelled. Click Play again and approve it to start the game. Log: {log}"},
      {ProcessError::from_os_code(platform::elevation_required_code),
       "Launch failed: The requested operation requires elevation. (os error 740) (OS code Some(740)). Windows "
       "requires elevation. Check l2.exe's Run as administrator compatibility setting. Log: {log}"},
      {ProcessError::own("Windows started the game without returning a process handle; startup cannot be monitored"),
       "Launch failed: Windows started the game without returning a process handle; startup cannot be monitored "
       "(OS code None). Try opening system/l2.exe directly and check any Windows error dialog. Log: {log}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.final_status);
    PlayBench bench;
    bench.write_game("exit 0\n");
    // Every case begins with the direct start refused with the elevation-required code.
    bench.launcher.direct_failure = ProcessError::from_os_code(platform::elevation_required_code);
    bench.launcher.elevated_failure = c.elevated_failure;
    bench.state = bench.make_state();

    const auto result = bench.play();

    EXPECT_EQ(result.has_value(), !c.elevated_failure);
    ASSERT_EQ(bench.launcher.elevated_calls.size(), 1u);
    // The retry uses the same program, arguments and working folder as the refused direct start.
    EXPECT_EQ(bench.launcher.elevated_calls, bench.launcher.direct_calls);
    const auto log = bench.log();
    ASSERT_GE(log.size(), 4u);
    // The fourth message follows the request, executable and working-folder messages.
    EXPECT_EQ(log[3], "Direct launch returned OS error 740; requesting game elevation through Windows UAC");
    const std::string final_status = std::regex_replace(c.final_status, std::regex("\\{log\\}"), bench.log_path());
    const auto statuses = bench.app.statuses();
    // A failed retry shows the prompt status and then the failure, with no start status in
    // between.
    if (c.elevated_failure) {
      EXPECT_EQ(statuses, (std::vector<std::string>{std::string(elevation_status), final_status}));
      continue;
    }
    const std::string pid = std::to_string(bench.game_pid());
    EXPECT_EQ(statuses,
              (std::vector<std::string>{std::string(elevation_status),
                                        "Game process started (PID " + pid + "); checking startup...", final_status}));
    EXPECT_EQ(log[4], "Process created: game_pid=" + pid);
    EXPECT_TRUE(testing::wait_until_reaped(bench.game_pid()));
  }
}

TEST(Play, IsRefusedWhileTheClientSyncsOrIsNotVerified) {
  // Syncing with files ready, and not syncing with files unverified; either one refuses.
  for (const auto& [syncing, files_ready] : {std::pair{true, true}, std::pair{false, false}}) {
    PlayBench bench;
    bench.write_game("exit 0\n");
    bench.initial.syncing = syncing;
    bench.initial.files_ready = files_ready;
    bench.state = bench.make_state();

    EXPECT_EQ(bench.play(), std::unexpected(std::string("Wait for the client update to finish before playing.")));

    EXPECT_EQ(bench.log(), std::vector<std::string>{"Play refused: client is syncing or not ready"});
    // A refusal publishes nothing and leaves the status as it was.
    EXPECT_TRUE(bench.app.events().empty());
    EXPECT_EQ(bench.state->lock()->status, "Ready to play.");
    EXPECT_TRUE(bench.launcher.direct_calls.empty());
    // No release check is started for a refused request.
    EXPECT_EQ(bench.release_checks, 0);
  }
}

TEST(Play, ThePageReachesItThroughTheDispatcher) {
  PlayBench bench;
  bench.initial.syncing = true;
  bench.state = bench.make_state();
  std::optional<CommandResult> answer;
  // The command goes in by name with empty arguments, and its result is captured by the reply
  // callback.
  ASSERT_TRUE(dispatch_command(
      bench.app, bench.state,
      {"launcher_play", nlohmann::json::object(), nullptr, [&](CommandResult result) { answer = std::move(result); }}));
  // The app's tasks are joined before the captured answer is checked.
  bench.app.join_tasks();
  EXPECT_EQ(answer, CommandResult(std::unexpected("Wait for the client update to finish before playing.")));
}

}  // namespace
}  // namespace gravenholt

// The real program asked to end (SIGTERM, SIGINT) at moments spread across its start, from the
// first moment it handles such a request until its window's page has loaded: every run ends with
// an exit code, never by the signal itself.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <sstream>
#include <thread>

#include "build_settings.h"
#include "src/webview_runtime/runtime_store.h"
#include "tests/support/loopback_publisher.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/stand_in_programs.h"

namespace gravenholt {
namespace {

namespace fs = std::filesystem;

class ProgramStart : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* place : {"game", "appdata", "localappdata", "home", "cache"})
      fs::create_directories(folder.path() / place);
    fs::copy_file(GRAVENHOLT_PROGRAM, folder.path() / "game" / "gravenholt-updater.exe");
    // A prepared runtime, as an earlier preparation leaves it: the smoke test uses it at once.
    const fs::path runtime = runtime_store_folder(local_folder()) / prepared_runtime_folder_name(build::runtime_archive_sha256);
    for (const std::string_view name : runtime_required_files) write_file(runtime / name, "stand-in");
    write_file(runtime / runtime_marker_name, build::runtime_archive_sha256);
  }

  fs::path local_folder() const { return folder.path() / "localappdata" / build::app_identifier; }
  std::string bootstrap_log() const { return read_file(local_folder() / "runtime-bootstrap.log"); }

  pid_t start(const std::vector<std::string>& arguments, const std::vector<std::string>& added_environment = {}) {
    std::vector<std::string> environment = testing::environment_with_own_folders(folder.path());
    environment.insert(environment.end(), added_environment.begin(), added_environment.end());
    std::vector<std::string> command{(folder.path() / "game" / "gravenholt-updater.exe").string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = testing::argument_vector(command);
    std::vector<char*> envp = testing::argument_vector(environment);
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
    return pid;
  }

  // Whether the process handles SIGTERM itself now: from then on a request cannot end it unasked.
  static bool handles_termination(pid_t pid) {
    std::istringstream status(read_file(fs::path("/proc") / std::to_string(pid) / "status"));
    for (std::string line; std::getline(status, line);) {
      if (!line.starts_with("SigCgt:")) continue;
      return ((std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1) != 0;
    }
    return false;
  }

  ScratchFolder folder;
};

struct Ending {
  bool by_signal = false;
  int code = 0;
};

Ending wait_for(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return {true, WTERMSIG(status)};
  return {false, WEXITSTATUS(status)};
}

// The moments cover the start from its first handling of a request through its runtime step,
// the building of its window and the loading of its page, closest together at the beginning.
TEST_F(ProgramStart, ASmokeTestAskedToEndAtAnyMomentEndsWith128AndTheSignalUnlessItsPageHadLoaded) {
  int passed_first = 0;
  for (int run = 0; run < 60; ++run) {
    const int signal = run % 2 == 0 ? SIGTERM : SIGINT;
    const auto moment = std::chrono::milliseconds(run * run * 7 / 10);
    fs::remove(local_folder() / "runtime-bootstrap.log");
    const pid_t pid = start({"--skip-name-migration", "--webview-smoke-test"});
    ASSERT_TRUE(testing::wait_until([&] { return handles_termination(pid); })) << "run " << run;
    std::this_thread::sleep_for(moment);  // picks the moment; the outcome is checked whatever it hit
    ::kill(pid, signal);
    const Ending ending = wait_for(pid);
    const bool loaded = bootstrap_log().find("Smoke WebView finished loading") != std::string::npos;
    SCOPED_TRACE("run " + std::to_string(run) + ", " + std::to_string(moment.count()) + " ms: " +
                 (ending.by_signal ? "killed by signal " : "exit code ") + std::to_string(ending.code));
    EXPECT_FALSE(ending.by_signal);
    // A request that came while a run that had passed was ending ends it at once.
    if (loaded) EXPECT_TRUE(ending.code == 0 || ending.code == 128 + signal);
    else EXPECT_EQ(ending.code, 128 + signal);
    passed_first += loaded ? 1 : 0;
  }
  std::cout << passed_first << " of 60 runs had loaded their page before the request\n";
}

// The engine's temporary folder is set before the program starts any thread; when it cannot be
// made, the bootstrap log says so and the program goes on with the system's.
TEST_F(ProgramStart, AnEngineTemporaryFolderThatCannotBeMadeIsLoggedAndTheStartGoesOn) {
  write_file(local_folder() / "webview" / "tmp", "a file in the way");
  const pid_t pid = start({"--skip-name-migration", "--webview-smoke-test"});
  const Ending ending = wait_for(pid);
  EXPECT_FALSE(ending.by_signal);
  EXPECT_EQ(ending.code, 0);
  EXPECT_NE(bootstrap_log().find(": The web engine's temporary files go to the system's temporary folder: cannot prepare " +
                                 (local_folder() / "webview" / "tmp").string() + ": "),
            std::string::npos)
      << bootstrap_log();
}

// A start killed between writing its probe of the game folder and removing it leaves the probe;
// the next start removes it, whatever process now has the id in its name.
TEST_F(ProgramStart, AWriteProbeLeftByAKilledStartGoesAtTheNextStart) {
  const fs::path game = folder.path() / "game";
  const auto probes = [&] {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(game))
      if (entry.path().filename().string().starts_with(".gravenholt-write-check-"))
        found.push_back(entry.path().filename().string());
    return found;
  };
  const pid_t killed = start({"--skip-name-migration"}, {"LD_PRELOAD=" GRAVENHOLT_KILLED_AT_NAME_CHANGE,
                                                         "GRAVENHOLT_TEST_KILL_PATTERN=*/.gravenholt-write-check-*",
                                                         "GRAVENHOLT_TEST_KILL_AT=1"});
  const Ending ending = wait_for(killed);
  ASSERT_TRUE(ending.by_signal && ending.code == SIGKILL) << ending.code;
  ASSERT_EQ(probes().size(), 1u);

  const pid_t next = start({"--skip-name-migration"});
  EXPECT_TRUE(testing::wait_until([&] { return probes().empty(); })) << ::testing::PrintToString(probes());
  ::kill(next, SIGTERM);
  wait_for(next);
}

}  // namespace
}  // namespace gravenholt

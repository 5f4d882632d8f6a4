// The program itself in its two helper modes, each against a parent process, as the hand-over
// and the name migration start them: a copy of the program in the application data folder,
// started with the mode's flag and the job file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "build_settings.h"
#include "src/self_update/helper_process/helper_handshake.h"
#include "src/self_update/helper_process/update_job.h"
#include "src/platform/files.h"
#include "src/platform/private_folder.h"
#include "src/platform/process.h"
#include "src/self_update/helper_process/rename_job.h"
#include "src/util/sha256.h"
#include "tests/support/helper_processes.h"
#include "tests/support/scoped_environment.h"

namespace gravenholt {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The messages of a log whose lines name their process, by process: the diagnostics log's
// "[...] launcher=... pid={} {}" or the bootstrap log's "{}: {}".
std::map<std::uint32_t, std::vector<std::string>> messages_by_process(const fs::path& log) {
  std::map<std::uint32_t, std::vector<std::string>> messages;
  std::istringstream lines(read_file(log));
  for (std::string line; std::getline(lines, line);) {
    const bool launch_log = line.starts_with("[");
    const std::size_t pid = launch_log ? line.find(" pid=") + 5 : 0;
    const std::size_t message = launch_log ? line.find(' ', pid) + 1 : line.find(": ") + 2;
    messages[static_cast<std::uint32_t>(std::stoul(line.substr(pid)))].push_back(line.substr(message));
  }
  return messages;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

// A game folder, the program's data folders under APPDATA and LOCALAPPDATA, and a parent that
// commits once it is told to go and finds a ready marker.
class HelperMode : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(game);
    ASSERT_TRUE(platform::create_private_folder(data));
    environment.set("APPDATA", (root.path() / "appdata").string());
    environment.set("LOCALAPPDATA", (root.path() / "localappdata").string());
  }

  void TearDown() override {
    for (platform::GameProcess& process : processes) (void)platform::end_game_process(process);
  }

  // The parent: `job_name` holds "$$" where the parent's id goes.
  platform::GameProcess& start_parent(const std::string& job_name, const std::string& commit_content) {
    const std::string job = (data / job_name).string();
    testing::write_shell_script(root.path() / "parent.sh", "job=\"" + job + "\"\n" +
                                                               "while [ ! -f go ] || [ ! -f \"${job%.json}.ready\" ]; "
                                                               "do sleep 0.01; done\n"
                                                               "printf " + commit_content + " > \"${job%.json}.commit\"\n");
    return started(platform::spawn_detached(root.path() / "parent.sh", {}, root.path()));
  }

  // The program copied into the data folder and started in a helper mode, once its ready marker
  // stands.
  platform::GameProcess& start_helper(std::string_view flag, const fs::path& job_file, const fs::path& ready) {
    const fs::path copy = data / ("launcher-update-helper-" + std::to_string(processes.size()) + ".exe");
    fs::copy_file(GRAVENHOLT_PROGRAM, copy, fs::copy_options::overwrite_existing);
    auto& helper = started(platform::spawn_detached(copy, {std::string(flag), job_file.string()}, data));
    EXPECT_TRUE(testing::wait_until([&] { return fs::exists(ready); }, std::chrono::seconds(60)));
    return helper;
  }

  platform::GameProcess& started(platform::SpawnResult process) {
    if (!process) throw std::runtime_error(process.error().text);
    processes.push_back(std::move(*process));
    return processes.back();
  }

  static bool has_ended(platform::GameProcess& process) {
    return testing::wait_until(
        [&] {
          const auto polled = platform::poll_game_process(process);
          return !polled || polled->has_value();
        },
        std::chrono::seconds(60));
  }

  // A parent that gave up on its first helper tries again under the same names: it clears them,
  // writes its job anew and starts a second helper. The first one still waits for the parent,
  // which then commits to the second one and ends.
  void race(std::string_view flag, const fs::path& job_file, const std::string& job, platform::GameProcess& parent) {
    const fs::path ready = ready_marker_path(job_file);
    ASSERT_TRUE(platform::write_new_private_file(job_file, job));
    first = &start_helper(flag, job_file, ready);
    fs::remove(ready);
    fs::remove(job_file);
    ASSERT_TRUE(platform::write_new_private_file(job_file, job));
    second = &start_helper(flag, job_file, ready);
    write_file(root.path() / "go", "");
    EXPECT_TRUE(has_ended(parent));
    EXPECT_TRUE(has_ended(*first));
    EXPECT_TRUE(has_ended(*second));
  }

  ScratchFolder root;
  const fs::path game = root.path() / "game";
  const fs::path data = root.path() / "appdata" / std::string(build::app_identifier);
  const fs::path bootstrap_log = root.path() / "localappdata" / std::string(build::app_identifier) / "runtime-bootstrap.log";
  testing::ScopedEnvironment environment;
  std::vector<platform::GameProcess> processes = [] {
    std::vector<platform::GameProcess> reserved;
    reserved.reserve(8);  // the references handed out stay valid
    return reserved;
  }();
  platform::GameProcess* first = nullptr;
  platform::GameProcess* second = nullptr;
};

TEST_F(HelperMode, OnlyTheUpdateHelperThatTheCommitAnsweredReplacesAndRestarts) {
  const fs::path target = game / "gravenholt-updater.exe";
  const std::string old_program = testing::program_bytes("0.7.0");
  const std::string new_program = testing::program_bytes("0.8.0");
  testing::write_program(target, old_program);
  platform::GameProcess& parent = start_parent("launcher-update-job-$$.json", "install");
  const fs::path staged = game / ("gravenholt-updater.v0.8.0." + std::to_string(parent.pid()) + ".tmp");
  testing::write_program(staged, new_program, 0600);
  const Job job{.pid = parent.pid(),
                .target = target,
                .staged = staged,
                .backup = game / "gravenholt-updater_tmp.exe",
                .sha256 = sha256_hex(new_program),
                .app_data = data};

  race("--launcher-update-helper", data / update_job_file_name(parent.pid()), *write_update_job(job), parent);

  auto log = messages_by_process(data / "launcher-launch.log");
  EXPECT_THAT(log[first->pid()],
              ElementsAre("Launcher replacement result: Err(\"Update was not committed; no files replaced.\")"));
  EXPECT_THAT(log[second->pid()], ElementsAre("Launcher replacement result: Ok(())", "Launcher restart: started"));
  EXPECT_THAT(testing::recorded_starts(game), ElementsAre("started gravenholt-updater.exe"));
  EXPECT_EQ(read_file(target), new_program);
  EXPECT_THAT(names_in(game), ElementsAre("gravenholt-updater.exe", "starts.log"));
  auto left = names_in(data);
  std::erase_if(left, [](const std::string& name) { return name.starts_with("launcher-update-helper-"); });
  EXPECT_THAT(left, ElementsAre("launcher-launch.log")) << "the job file and both markers are gone";
}

TEST_F(HelperMode, OnlyTheRenameHelperThatTheCommitAnsweredMovesAndRestarts) {
  const fs::path source = game / "gravenholt-updater (1).exe";
  const std::string program = testing::program_bytes("old name");
  testing::write_program(source, program);
  const Uint128 nonce = 1'700'000'000'000'000'000;
  platform::GameProcess& parent = start_parent("updater-rename-job-$$-" + decimal_text(nonce) + ".json", "rename");
  const RenameJob job{.pid = parent.pid(),
                      .source = source,
                      .staged = game / staged_copy_file_name(parent.pid(), nonce),
                      .sha256 = sha256_hex(program),
                      .nonce = nonce,
                      .args = {"--webview-smoke-test"}};
  testing::write_program(job.staged, program);

  race("--updater-rename-helper", data / rename_job_file_name(parent.pid(), nonce), *write_rename_job(job), parent);

  auto log = messages_by_process(bootstrap_log);
  EXPECT_THAT(log[first->pid()],
              ElementsAre("Updater name migration: Err(\"Update was not committed; no files replaced.\")"));
  EXPECT_THAT(log[second->pid()], ElementsAre("Updater name migration: Ok(\"" + (game / "gravenholt-updater.exe").string() +
                                              "\")"));
  EXPECT_THAT(testing::recorded_starts(game), ElementsAre("started gravenholt-updater.exe --webview-smoke-test"));
  EXPECT_EQ(read_file(game / "gravenholt-updater.exe"), program);
  EXPECT_THAT(names_in(game), ElementsAre("gravenholt-updater.exe", "starts.log"));
  auto left = names_in(data);
  std::erase_if(left, [](const std::string& name) { return name.starts_with("launcher-update-helper-"); });
  EXPECT_THAT(left, IsEmpty()) << "the job file and both markers are gone";
}

}  // namespace
}  // namespace gravenholt

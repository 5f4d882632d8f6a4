#include "src/self_update/helper_process/helper_copies.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "src/platform/process_info.h"
#include "tests/support/scratch_folder.h"

extern char** environ;

namespace gravenholt {
namespace {

TEST(HelperCopies, TheNameAHelperCopyIsWrittenUnderIsRecognised) {
  EXPECT_EQ(helper_copy_file_name(4242), "launcher-update-helper-4242.exe");
  EXPECT_TRUE(is_helper_copy_name(helper_copy_file_name(UINT32_MAX)));
}

TEST(HelperCopies, RemovesOnlyExactHelperNames) {
  const std::pair<std::string_view, bool> names[] = {
      {"launcher-update-helper-1234.exe", true},
      {"launcher-update-helper-0.exe", true},
      {"launcher-update-helper-12345678901234567890.exe", true},
      {"launcher-update-helper-.exe", false},
      {"launcher-update-helper-12a.exe", false},
      {"launcher-update-helper- 1.exe", false},
      {"launcher-update-helper-1.EXE", false},
      {"Launcher-Update-Helper-1.exe", false},
      {"launcher-update-helper-1.exe.bak", false},
      {"xlauncher-update-helper-1.exe", false},
      {"launcher-state.json", false},
  };
  ScratchFolder scratch;
  const auto folder = scratch.path() / "helper-copies";
  std::filesystem::create_directories(folder);
  for (const auto& [name, helper] : names) {
    EXPECT_EQ(is_helper_copy_name(name), helper) << name;
    std::ofstream(folder / name) << "x";
  }
  // A folder of a helper's name is no helper copy.
  std::filesystem::create_directory(folder / "launcher-update-helper-77.exe");

  remove_helper_copies(folder);

  for (const auto& [name, helper] : names) EXPECT_EQ(std::filesystem::exists(folder / name), !helper) << name;
  EXPECT_TRUE(std::filesystem::is_directory(folder / "launcher-update-helper-77.exe"));
  remove_helper_copies(folder / "missing");  // passed over silently
}

// The id of a process that has just ended.
std::uint32_t ended_process() {
  pid_t pid = 0;
  char program[] = "true";
  char* argv[] = {program, nullptr};
  EXPECT_EQ(::posix_spawnp(&pid, "true", nullptr, nullptr, argv, environ), 0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return static_cast<std::uint32_t>(pid);
}

// What the updates and name migrations of ended processes left goes; what a running process,
// this one too, or a helper still at work may use stays, as does whatever only resembles it.
TEST(AbandonedUpdateFiles, AreRemovedOnlyWhenTheirProcessHasEnded) {
  ScratchFolder scratch;
  const std::filesystem::path game = scratch.path() / "game";
  const std::filesystem::path data = scratch.path() / "data";
  const std::filesystem::path elsewhere = scratch.path() / "elsewhere";
  for (const auto& folder : {game, data, elsewhere}) std::filesystem::create_directories(folder);
  const std::filesystem::path program = game / "gravenholt-updater (1).exe";
  const std::string ended = std::to_string(ended_process());
  const std::string at_work = std::to_string(ended_process());  // its helper may still run
  const std::string running = std::to_string(::getppid());
  const std::string own = std::to_string(platform::current_process_id());

  const std::filesystem::path gone[] = {
      data / (".launcher-update-helper-" + ended + ".exe." + ended + "-1700000000000000000-0.tmp"),
      data / (".launcher-update-job-" + ended + ".commit." + ended + "-1700000000000000000-1.tmp"),
      data / (".updater-rename-job-" + ended + "-99.ready." + ended + "-1700000000000000000-2.tmp"),
      game / ("gravenholt-updater.v0.8.0." + ended + ".tmp"),
      game / ("gravenholt-launcher.v1.0.0-rc.1+b7." + ended + ".tmp"),
      game / ("gravenholt-updater (1).v0.8.0." + ended + ".tmp"),
      game / ("updater-rename-" + ended + "-99.tmp"),
      game / (".updater-rename-" + ended + "-99.tmp." + ended + "-1700000000000000000-3.tmp"),
  };
  const std::filesystem::path kept[] = {
      data / (".launcher-update-helper-" + running + ".exe." + running + "-1700000000000000000-0.tmp"),
      data / (".launcher-update-job-" + own + ".ready." + own + "-1700000000000000000-1.tmp"),
      data / (".launcher-state.json." + ended + "-1700000000000000000-0.tmp"),
      data / ("launcher-update-job-" + at_work + ".json"),
      data / ("updater-rename-job-" + at_work + "-7.json"),
      game / ("gravenholt-updater.v0.8.0." + running + ".tmp"),
      game / ("gravenholt-updater.v0.8.0." + own + ".tmp"),
      game / ("gravenholt-updater.v0.9.0." + at_work + ".tmp"),
      game / ("updater-rename-" + at_work + "-7.tmp"),
      game / ("gravenholt-updater.vnext." + ended + ".tmp"),
      game / ("other.v0.8.0." + ended + ".tmp"),
      game / "gravenholt-updater (1)_tmp-99.exe",  // may be the only copy of an old program
      game / "gravenholt-updater (1).exe",
  };
  for (const auto& file : gone) std::ofstream(file) << "x";
  for (const auto& file : kept) std::ofstream(file) << "x";
  // A link is removed, not what it points to; a folder stays.
  std::ofstream(elsewhere / "target") << "x";
  const std::filesystem::path link = game / ("gravenholt-updater.v0.8.1." + ended + ".tmp");
  std::filesystem::create_symlink(elsewhere / "target", link);
  const std::filesystem::path folder = game / ("gravenholt-updater.v0.7.9." + ended + ".tmp");
  std::filesystem::create_directory(folder);

  remove_abandoned_update_files(program, data);

  for (const auto& file : gone) EXPECT_FALSE(std::filesystem::exists(file)) << file;
  for (const auto& file : kept) EXPECT_TRUE(std::filesystem::exists(file)) << file;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
  EXPECT_TRUE(std::filesystem::exists(elsewhere / "target"));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  remove_abandoned_update_files(scratch.path() / "missing" / "program.exe", scratch.path() / "missing");
}

}  // namespace
}  // namespace gravenholt

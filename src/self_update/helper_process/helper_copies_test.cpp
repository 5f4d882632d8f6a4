#include "src/self_update/helper_process/helper_copies.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <vector>

#include "src/platform/executable_header.h"
#include "src/platform/process_info.h"
#include "src/self_update/helper_process/helper_handshake.h"
#include "src/self_update/helper_process/rename_job.h"
#include "src/self_update/helper_process/update_job.h"
#include "src/self_update/helper_process/updater_file_names.h"
#include "src/platform/file_copy.h"
#include "src/platform/leftover_hold.h"
#include "tests/support/lock_holder.h"
#include "tests/support/other_process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/stand_in_programs.h"

namespace gravenholt {
namespace {

// A small stand-in for the running program's own file: what a whole program equals.
std::filesystem::path running_image(const ScratchFolder& scratch) {
  const auto image = scratch.path() / "running.exe";
  write_file(image, std::string(platform::executable_header()) + "the running program");
  return image;
}

// A copy goes unless somebody holds it, whatever process has the id in its name now: the parent
// that made it holds it until its helper is ready, and the helper holds it while it runs from it.
TEST(HelperCopies, RemovesExactHelperNamesThatNobodyHolds) {
  if (!testing::can_make_process_namespaces()) GTEST_SKIP() << testing::no_process_namespaces;
  const std::string running = std::to_string(::getppid());
  const std::string own = std::to_string(platform::current_process_id());
  const std::string ended = std::to_string(testing::ended_process_id());
  const std::pair<std::string, bool> names[] = {
      {"launcher-update-helper-" + ended + ".exe", true},
      {"launcher-update-helper-0.exe", true},
      {"launcher-update-helper-12345678901234567890.exe", true},
      {"launcher-update-helper-" + running + ".exe", true},
      {"launcher-update-helper-" + own + ".exe", true},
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
  for (const auto& [name, gone] : names) std::ofstream(folder / name) << "x";
  // A folder of a helper's name is no helper copy.
  std::filesystem::create_directory(folder / ("launcher-update-helper-" + ended + "1.exe"));
  write_file(scratch.path() / "program", "the program");
  const auto copy_for_helper = [&] {
    static std::optional<platform::File> held;
    held.emplace(*platform::copy_file_replacing(scratch.path() / "program",
                                                folder / helper_copy_file_name(platform::current_process_id())));
  };
  // A parent about to start its helper as process 1 of its namespace: an id that runs here too.
  testing::OtherProcess parent(copy_for_helper, testing::OtherProcess::Afterwards::Stays,
                               testing::OtherProcess::Namespace::OwnAsProcessOne);
  // A parent that ended and that nobody waited for: its id still answers.
  testing::OtherProcess ended_parent(copy_for_helper, testing::OtherProcess::Afterwards::EndsUnwaited);
  ASSERT_TRUE(std::filesystem::exists(folder / helper_copy_file_name(ended_parent.pid())));

  remove_helper_copies(folder);

  for (const auto& [name, gone] : names) EXPECT_EQ(std::filesystem::exists(folder / name), !gone) << name;
  EXPECT_TRUE(std::filesystem::is_directory(folder / ("launcher-update-helper-" + ended + "1.exe")));
  EXPECT_TRUE(std::filesystem::exists(folder / helper_copy_file_name(1)));
  EXPECT_FALSE(std::filesystem::exists(folder / helper_copy_file_name(ended_parent.pid())));
  remove_helper_copies(folder / "missing");  // passed over silently
}

// What the updates and name migrations left goes, whatever process has the id in its name now;
// what a live process holds, or a helper still at work may use, stays, as does whatever only
// resembles it.
TEST(AbandonedUpdateFiles, AreRemovedUnlessHeldOrNamedByAJobAtWork) {
  ScratchFolder scratch;
  const std::filesystem::path game = scratch.path() / "game";
  const std::filesystem::path data = scratch.path() / "data";
  const std::filesystem::path elsewhere = scratch.path() / "elsewhere";
  for (const auto& folder : {game, data, elsewhere}) std::filesystem::create_directories(folder);
  const std::filesystem::path program = game / "gravenholt-updater (1).exe";
  const std::string ended = std::to_string(testing::ended_process_id());
  const std::string at_work = std::to_string(testing::ended_process_id());  // its helper still runs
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
      data / (".launcher-update-helper-" + running + ".exe." + running + "-1700000000000000000-4.tmp"),
      data / (".launcher-update-job-" + own + ".ready." + own + "-1700000000000000000-1.tmp"),
      game / ("gravenholt-updater.v0.8.0." + running + ".tmp"),
      game / ("gravenholt-updater.v0.8.0." + own + ".tmp"),
  };
  // Written by a live process, which holds them.
  const std::filesystem::path held[] = {
      data / (".launcher-update-helper-" + running + ".exe." + running + "-1700000000000000000-0.tmp"),
      game / ("gravenholt-updater.v0.8.1." + running + ".tmp"),
      game / ("updater-rename-" + running + "-5.tmp"),
  };
  const std::filesystem::path kept[] = {
      data / (".launcher-state.json." + ended + "-1700000000000000000-0.tmp"),
      data / ("launcher-update-job-" + at_work + ".json"),
      data / ("updater-rename-job-" + at_work + "-7.json"),
      game / ("gravenholt-updater.v0.9.0." + at_work + ".tmp"),
      game / ("updater-rename-" + at_work + "-7.tmp"),
      game / ("gravenholt-updater.vnext." + ended + ".tmp"),
      game / ("other.v0.8.0." + ended + ".tmp"),
      game / "gravenholt-updater (1)_tmp-99.exe",  // may be the only copy of an old program
      game / "gravenholt-updater (1).exe",
  };
  for (const auto& file : gone) std::ofstream(file) << "x";
  for (const auto& file : kept) std::ofstream(file) << "x";
  testing::OtherProcess writer([&] {
    static std::vector<platform::File> files;
    for (const auto& file : held) files.push_back(*platform::create_held_file(file));
  });
  // The helpers of `at_work` hold their job files.
  testing::LockHolder update_helper(data / ("launcher-update-job-" + at_work + ".json"));
  testing::LockHolder rename_helper(data / ("updater-rename-job-" + at_work + "-7.json"));
  // A link is removed, not what it points to; a folder stays.
  std::ofstream(elsewhere / "target") << "x";
  const std::filesystem::path link = game / ("gravenholt-updater.v0.8.1." + ended + ".tmp");
  std::filesystem::create_symlink(elsewhere / "target", link);
  const std::filesystem::path folder = game / ("gravenholt-updater.v0.7.9." + ended + ".tmp");
  std::filesystem::create_directory(folder);

  remove_abandoned_update_files(program, running_image(scratch), data);

  for (const auto& file : gone) EXPECT_FALSE(std::filesystem::exists(file)) << file;
  for (const auto& file : kept) EXPECT_TRUE(std::filesystem::exists(file)) << file;
  for (const auto& file : held) EXPECT_TRUE(std::filesystem::exists(file)) << file;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
  EXPECT_TRUE(std::filesystem::exists(elsewhere / "target"));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  remove_abandoned_update_files(scratch.path() / "missing" / "program.exe", scratch.path() / "missing" / "running.exe",
                                scratch.path() / "missing");
}

// A job file that nobody holds any more, neither its parent nor a helper, is left over, whoever
// has its process id now: it goes with its markers and the staged file it names. Markers without
// their job file go too.
TEST(AbandonedUpdateFiles, AJobThatNobodyHoldsGoesWithItsMarkersAndStagedFile) {
  namespace fs = std::filesystem;
  ScratchFolder scratch;
  const fs::path game = scratch.path() / "game";
  const fs::path data = scratch.path() / "data";
  for (const auto& folder : {game, data}) fs::create_directories(folder);
  const fs::path program = game / "gravenholt-updater.exe";
  // The id of a running process, as a reused one is.
  const auto reused = static_cast<std::uint32_t>(::getppid());
  const auto ended = testing::ended_process_id();
  const auto at_work = testing::ended_process_id();
  const Uint128 nonce = 99;

  const auto update_job = [&](std::uint32_t pid, const fs::path& staged) {
    const fs::path job_file = data / update_job_file_name(pid);
    write_file(job_file, *write_update_job(Job{.pid = pid,
                                               .target = program,
                                               .staged = staged,
                                               .backup = game / "gravenholt-updater_tmp.exe",
                                               .sha256 = std::string(64, 'a'),
                                               .app_data = data,
                                               .target_identity = {},
                                               .restart = program}));
    return job_file;
  };
  const auto staged_download = [&](std::uint32_t pid) {
    return game / ("gravenholt-updater.v0.8.0." + std::to_string(pid) + ".tmp");
  };
  const fs::path reused_job = update_job(reused, staged_download(reused));
  const fs::path held_job = update_job(at_work, staged_download(at_work));
  // A job that names a file it does not own: the job goes, the file stays.
  const fs::path foreign = game / "saved game.dat";
  const fs::path misleading_job = update_job(ended, foreign);
  const fs::path rename_job = data / rename_job_file_name(reused, nonce);
  const fs::path staged_copy = game / staged_copy_file_name(reused, nonce);
  write_file(rename_job, *write_rename_job(RenameJob{.pid = reused,
                                                     .source = game / "gravenholt-updater (1).exe",
                                                     .staged = staged_copy,
                                                     .sha256 = std::string(64, 'a'),
                                                     .nonce = nonce,
                                                     .args = {}}));
  for (const fs::path& file : {staged_download(reused), staged_download(at_work), foreign, staged_copy}) write_file(file, "x");
  for (const fs::path& job : {reused_job, held_job, rename_job}) {
    write_file(ready_marker_path(job), "ready");
    write_file(commit_marker_path(job), "install");
  }
  const fs::path lone_marker = data / ("launcher-update-job-" + std::to_string(at_work + 1) + ".commit");
  write_file(lone_marker, "install");
  testing::LockHolder helper(held_job);

  remove_abandoned_update_files(program, running_image(scratch), data);

  for (const fs::path& job : {reused_job, misleading_job, rename_job})
    for (const fs::path& file : {job, ready_marker_path(job), commit_marker_path(job)})
      EXPECT_FALSE(fs::exists(file)) << file;
  for (const fs::path& file : {staged_download(reused), staged_copy, lone_marker}) EXPECT_FALSE(fs::exists(file)) << file;
  for (const fs::path& file : {held_job, ready_marker_path(held_job), commit_marker_path(held_job), staged_download(at_work), foreign})
    EXPECT_TRUE(fs::exists(file)) << file;
}

// An update ended after it had set the old program aside leaves it under the backup name, where
// it would stop every later update, and a name migration ended between its steps leaves programs
// set aside under "{stem}_tmp-{nonce}.exe", round after round. They go once no helper is at work
// and the program under the canonical name is whole.
TEST(AbandonedUpdateFiles, TheBackupAndTheProgramsSetAsideGoOnceNoHelperIsAtWorkAndTheProgramIsWhole) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    const char* program_name;
    bool whole_program;
    bool helper_at_work;
    bool backup_gone;
    bool set_aside_gone;
  };
  const Case cases[] = {
      {"a whole program and no helper", "gravenholt-updater.exe", true, false, true, true},
      {"a program that is not the running one", "gravenholt-updater.exe", false, false, false, false},
      {"a helper at work", "gravenholt-updater.exe", true, true, false, false},
      {"nothing under the canonical name", "gravenholt-updater (1).exe", true, false, true, false},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch;
    const fs::path game = scratch.path() / "game";
    const fs::path data = scratch.path() / "data";
    for (const auto& folder : {game, data}) fs::create_directories(folder);
    const fs::path program = game / c.program_name;
    const fs::path backup = fs::path(program).replace_filename(program.stem().string() + "_tmp.exe");
    const fs::path set_aside[] = {
        game / "gravenholt-updater_tmp-1700000000000000001.exe",
        game / "gravenholt-updater (1)_tmp-1700000000000000002.exe",
        game / "old name_tmp-1700000000000000003.exe",
    };
    const fs::path unlike[] = {game / "_tmp-1.exe", game / "game_tmp-12a.exe", game / "game_tmp-1.exe.bak",
                               game / "game_tmp-.exe"};
    const fs::path running = running_image(scratch);
    write_file(program, c.whole_program ? read_file(running) : read_file(running) + "changed");
    write_file(backup, "the old program");
    for (const fs::path& file : set_aside) write_file(file, "an old program");
    for (const fs::path& file : unlike) write_file(file, "something else");
    const fs::path job = data / update_job_file_name(testing::ended_process_id());
    write_file(job, "a job");
    std::optional<testing::LockHolder> helper;
    if (c.helper_at_work) helper.emplace(job);

    remove_abandoned_update_files(program, running, data);

    EXPECT_EQ(!fs::exists(backup), c.backup_gone) << c.what;
    for (const fs::path& file : set_aside) EXPECT_EQ(!fs::exists(file), c.set_aside_gone) << c.what << ": " << file;
    for (const fs::path& file : unlike) EXPECT_TRUE(fs::exists(file)) << c.what << ": " << file;
    EXPECT_TRUE(fs::exists(program)) << c.what;
  }
}

}  // namespace
}  // namespace gravenholt

#include "src/shell/engine_temporary_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/platform/environment.h"
#include "tests/support/other_process.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/scratch_folder.h"

namespace gravenholt::shell {
namespace {

namespace fs = std::filesystem;

void put_temporary_folder_back_afterwards(testing::ScopedEnvironment& environment) {
  const char* tmpdir = std::getenv("TMPDIR");
  environment.set("TMPDIR", tmpdir != nullptr ? std::optional<std::string>(tmpdir) : std::nullopt);
}

// Copies of the program may run at the same time, also in other process namespaces with the same
// home folder, where ids repeat: process 1 is in every namespace. What a running copy holds stays,
// whatever its id says here, and whatever an ended copy left goes, whatever runs under its id now.
TEST(EngineTemporaryFolder, EmptiesWhatEndedCopiesLeftAndKeepsRunningOnesFolders) {
  if (!testing::can_make_process_namespaces()) GTEST_SKIP() << testing::no_process_namespaces;
  ScratchFolder scratch;
  testing::ScopedEnvironment environment;
  put_temporary_folder_back_afterwards(environment);
  const fs::path parent = scratch.path() / "webview" / "tmp";
  const auto start_copy = [&](testing::OtherProcess::Namespace space) {
    return std::make_unique<testing::OtherProcess>(
        [&] {
          static std::optional<EngineTemporaryFolder> kept;
          kept.emplace(*keep_engine_temporary_files_in(parent));
          write_file(kept->path / "Blob-in-use", "held");
        },
        testing::OtherProcess::Afterwards::Stays, space);
  };
  const auto running = start_copy(testing::OtherProcess::Namespace::Ours);
  const fs::path running_folder = parent / std::to_string(running->pid());
  // Started in a namespace of its own, where the first copy's id names no process.
  auto process_one = start_copy(testing::OtherProcess::Namespace::OwnAsProcessOne);
  const fs::path own = parent / std::to_string(::getpid());
  write_file(own / "Blob-old", "an ended process that had this id");
  write_file(parent / std::to_string(::getppid()) / "Blob-left", "a running process has this id");
  write_file(parent / "4194304" / "Blob-left", "no process has this id");
  write_file(parent / ("0" + std::to_string(::getppid())) / "Blob-x", "not a process id");
  write_file(parent / "Blob-loose", "");
  write_file(scratch.path() / "elsewhere" / "kept", "behind a link");
  fs::create_directory_symlink(scratch.path() / "elsewhere", parent / "link");
  const auto names_in_parent = [&] {
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(parent)) left.push_back(entry.path());
    std::ranges::sort(left);
    return left;
  };

  auto made = keep_engine_temporary_files_in(parent);

  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->path, own);
  EXPECT_TRUE(fs::is_empty(own));
  EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(parent).permissions() & fs::perms::all, fs::perms::owner_all);
  std::vector<fs::path> kept{running_folder, parent / "1", own};
  std::ranges::sort(kept);
  EXPECT_EQ(names_in_parent(), kept);
  EXPECT_TRUE(fs::exists(running_folder / "Blob-in-use"));
  EXPECT_TRUE(fs::exists(parent / "1" / "Blob-in-use"));
  EXPECT_TRUE(fs::exists(scratch.path() / "elsewhere" / "kept"));
  // The engine's processes inherit it; programs the process starts itself do not.
  EXPECT_EQ(std::getenv("TMPDIR"), own.string());
  std::vector<std::string> programs_folder;
  for (const auto& entry : platform::environment_for_programs())
    if (entry.starts_with("TMPDIR=")) programs_folder.push_back(entry);
  const auto started = platform::started_temporary_folder();
  EXPECT_EQ(programs_folder, started ? std::vector<std::string>{"TMPDIR=" + *started} : std::vector<std::string>{});

  // Process 1 ended; the next start clears its folder away although a process 1 always runs.
  process_one.reset();
  made = keep_engine_temporary_files_in(parent);
  ASSERT_TRUE(made) << made.error();
  kept = {running_folder, own};
  std::ranges::sort(kept);
  EXPECT_EQ(names_in_parent(), kept);
}

// Every entry under `folder` with its kind, its permission bits and, for a file, its content.
std::vector<std::string> contents_of(const fs::path& folder) {
  std::vector<std::string> entries{std::to_string(static_cast<int>(fs::symlink_status(folder).permissions()))};
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const auto status = entry.symlink_status();
    std::string line = fs::relative(entry.path(), folder).string() + " " + std::to_string(static_cast<int>(status.type())) +
                       " " + std::to_string(static_cast<int>(status.permissions()));
    if (status.type() == fs::file_type::regular) line += " " + read_file(entry.path());
    entries.push_back(std::move(line));
  }
  std::ranges::sort(entries);
  return entries;
}

// A folder of the player's that everybody may read and enter: files, and subfolders, one of them
// named as the temporary folder is.
void make_players_folder(const fs::path& folder) {
  write_file(folder / "notes.txt", "my notes");
  write_file(folder / "saves" / "hero.sav", "level 40");
  write_file(folder / "tmp" / "draft.txt", "not yet sent");
  for (const auto& made : {folder, folder / "saves", folder / "tmp"})
    fs::permissions(made, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

// The temporary folder and the engine's folder above it are the program's own, and nothing that a
// link in their place or among what they hold leads to: the player's folder keeps its files and
// its mode. A link in place of the temporary folder goes, and the folder is made in its stead.
TEST(EngineTemporaryFolder, NothingThatALinkLeadsToChanges) {
  struct Case {
    const char* name;
    fs::path link;  // to the player's folder, under the scratch folder
    bool made;      // whether the temporary folder is made all the same
  };
  const Case cases[] = {
      {"a link in place of the temporary folder", "webview/tmp", true},
      {"a link in place of the engine's folder", "webview", false},
      {"a link among what the temporary folder holds", "webview/tmp/4194304", true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    ScratchFolder scratch;
    testing::ScopedEnvironment environment;
    put_temporary_folder_back_afterwards(environment);
    const fs::path parent = scratch.path() / "webview" / "tmp";
    const fs::path players = scratch.path() / "players";
    make_players_folder(players);
    const auto players_before = contents_of(players);
    fs::create_directories(scratch.path() / test.link.parent_path());
    fs::create_directory_symlink(players, scratch.path() / test.link);

    const auto made = keep_engine_temporary_files_in(parent);

    EXPECT_EQ(contents_of(players), players_before);
    ASSERT_EQ(made.has_value(), test.made) << (made ? made->path.string() : made.error());
    if (!made) continue;
    EXPECT_EQ(fs::symlink_status(parent).type(), fs::file_type::directory);
    EXPECT_EQ(fs::status(parent).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(contents_of(parent).size(), 2u) << "the folder itself and this process's";
  }
}

// The folders above the engine's are the player's to put anywhere, through a link or not.
TEST(EngineTemporaryFolder, ALinkAboveTheEnginesFolderIsFollowed) {
  ScratchFolder scratch;
  testing::ScopedEnvironment environment;
  put_temporary_folder_back_afterwards(environment);
  fs::create_directories(scratch.path() / "moved");
  fs::create_directory_symlink(scratch.path() / "moved", scratch.path() / "data");
  write_file(scratch.path() / "moved" / "webview" / "tmp" / "4194304" / "Blob-left", "an ended copy's");

  const auto made = keep_engine_temporary_files_in(scratch.path() / "data" / "webview" / "tmp");

  ASSERT_TRUE(made) << made.error();
  EXPECT_FALSE(fs::exists(scratch.path() / "moved" / "webview" / "tmp" / "4194304"));
  EXPECT_TRUE(fs::is_directory(scratch.path() / "moved" / "webview" / "tmp" / std::to_string(::getpid())));
}

TEST(EngineTemporaryFolder, AParentThatCannotBeMadeIsReported) {
  ScratchFolder scratch;
  write_file(scratch.path() / "webview", "a file where the folder belongs");
  const auto made = keep_engine_temporary_files_in(scratch.path() / "webview" / "tmp");
  ASSERT_FALSE(made);
  // It names the folder that cannot be made.
  EXPECT_NE(made.error().find((scratch.path() / "webview").string() + ":"), std::string::npos) << made.error();
}

}  // namespace
}  // namespace gravenholt::shell

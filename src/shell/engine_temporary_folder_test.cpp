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

// Copies of the program may run at the same time, also in other process namespaces with the same
// home folder, where ids repeat: process 1 is in every namespace. What a running copy holds stays,
// whatever its id says here, and whatever an ended copy left goes, whatever runs under its id now.
TEST(EngineTemporaryFolder, EmptiesWhatEndedCopiesLeftAndKeepsRunningOnesFolders) {
  if (!testing::can_make_process_namespaces()) GTEST_SKIP() << testing::no_process_namespaces;
  ScratchFolder scratch;
  testing::ScopedEnvironment environment;  // puts TMPDIR back afterwards
  const char* tmpdir = std::getenv("TMPDIR");
  environment.set("TMPDIR", tmpdir != nullptr ? std::optional<std::string>(tmpdir) : std::nullopt);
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

TEST(EngineTemporaryFolder, AParentThatCannotBeMadeIsReported) {
  ScratchFolder scratch;
  write_file(scratch.path() / "webview", "a file where the folder belongs");
  const auto made = keep_engine_temporary_files_in(scratch.path() / "webview" / "tmp");
  ASSERT_FALSE(made);
  EXPECT_NE(made.error().find((scratch.path() / "webview" / "tmp").string()), std::string::npos) << made.error();
}

}  // namespace
}  // namespace gravenholt::shell

#include "src/shell/engine_temporary_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "src/platform/environment.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/scratch_folder.h"

namespace gravenholt::shell {
namespace {

namespace fs = std::filesystem;

TEST(EngineTemporaryFolder, EmptiesWhatEndedProcessesLeftAndKeepsRunningOnesFolders) {
  ScratchFolder scratch;
  testing::ScopedEnvironment environment;  // puts TMPDIR back afterwards
  const char* tmpdir = std::getenv("TMPDIR");
  environment.set("TMPDIR", tmpdir != nullptr ? std::optional<std::string>(tmpdir) : std::nullopt);
  const fs::path parent = scratch.path() / "webview" / "tmp";
  const fs::path running = parent / std::to_string(::getppid());
  const fs::path own = parent / std::to_string(::getpid());
  write_file(running / "Blob-in-use", "held");
  write_file(own / "Blob-old", "an ended process that had this id");
  write_file(parent / "4194304" / "Blob-left", "no process has this id");  // above any pid_max
  write_file(parent / ("0" + std::to_string(::getppid())) / "Blob-x", "not a process id");
  write_file(parent / "Blob-loose", "");
  write_file(scratch.path() / "elsewhere" / "kept", "behind a link");
  fs::create_directory_symlink(scratch.path() / "elsewhere", parent / "link");

  auto made = keep_engine_temporary_files_in(parent);

  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(*made, own);
  EXPECT_TRUE(fs::is_empty(own));
  EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(parent).permissions() & fs::perms::all, fs::perms::owner_all);
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(parent)) left.push_back(entry.path());
  std::ranges::sort(left);
  // Either id may sort first by name.
  std::vector<fs::path> kept{running, own};
  std::ranges::sort(kept);
  EXPECT_EQ(left, kept);
  EXPECT_TRUE(fs::exists(running / "Blob-in-use"));
  EXPECT_TRUE(fs::exists(scratch.path() / "elsewhere" / "kept"));
  // The engine's processes inherit it; programs the process starts itself do not.
  EXPECT_EQ(std::getenv("TMPDIR"), own.string());
  std::vector<std::string> programs_folder;
  for (const auto& entry : platform::environment_for_programs())
    if (entry.starts_with("TMPDIR=")) programs_folder.push_back(entry);
  const auto started = platform::started_temporary_folder();
  EXPECT_EQ(programs_folder, started ? std::vector<std::string>{"TMPDIR=" + *started} : std::vector<std::string>{});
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

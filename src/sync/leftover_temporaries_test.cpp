#include "src/sync/leftover_temporaries.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "src/platform/files.h"
#include "src/platform/process_info.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/stand_in_programs.h"

namespace gravenholt {
namespace {

namespace fs = std::filesystem;

std::string download_name(std::uint32_t pid, std::string_view ending) {
  return ".morvex-" + std::to_string(pid) + "-1700000000000000000-7" + std::string(ending);
}

TEST(DownloadTemporaries, TheirNamesTellTheProcess) {
  const std::string part = platform::unique_name_part();
  EXPECT_EQ(download_temporary_owner(".morvex-" + part + ".zst"), platform::current_process_id());
  EXPECT_EQ(download_temporary_owner(".morvex-" + part + ".tmp"), platform::current_process_id());
  EXPECT_EQ(download_temporary_owner(".morvex-12-3-4.tmp"), 12u);
  const std::string others[] = {".morvex-12-3.zst", ".morvex-a-1-2.tmp", ".morvex-12-3-4.zip", "morvex-12-3-4.tmp",
                                ".morvex-12-3-4-5.tmp", ".morvex-0-3-4.tmp", ".morvex--3-4.tmp", "l2.exe"};
  for (const auto& name : others) EXPECT_EQ(download_temporary_owner(name), std::nullopt) << name;
}

// What processes that ended mid-write left goes; what running ones, this one among them, are
// writing stays, and so does everything that only resembles a temporary file or lies behind a link.
TEST(LeftoverTemporaries, RemovesOnlyWhatEndedProcessesLeft) {
  ScratchFolder scratch;
  const fs::path game = scratch.path() / "game";
  const fs::path data = scratch.path() / "data";
  const fs::path elsewhere = scratch.path() / "elsewhere";
  const std::uint32_t ended = testing::ended_process_id();
  const std::uint32_t running = static_cast<std::uint32_t>(::getppid());
  const std::uint32_t own = platform::current_process_id();
  const std::string inventory = std::string(64, 'c') + ".json";

  const fs::path gone[] = {
      game / download_name(ended, ".zst"),
      game / "system" / download_name(ended, ".tmp"),
      data / (".launcher-state.json." + std::to_string(ended) + "-123-0.tmp"),
      data / "named-updater" / ("." + inventory + "." + std::to_string(ended) + "-123-4.tmp"),
  };
  const fs::path kept[] = {
      game / download_name(running, ".zst"),
      game / "system" / download_name(own, ".tmp"),
      game / ".morvex-notes.txt",
      elsewhere / download_name(ended, ".zst"),
      data / (".launcher-state.json." + std::to_string(running) + "-123-0.tmp"),
      data / (".launcher-launch.log." + std::to_string(ended) + "-123-0.tmp"),
      data / "named-updater" / ("." + inventory + "." + std::to_string(own) + "-123-4.tmp"),
      data / "named-updater" / inventory,
  };
  for (const auto& file : gone) write_file(file, "x");
  for (const auto& file : kept) write_file(file, "x");
  fs::create_directories(game / download_name(ended, ".tmp"));  // a folder of that name
  fs::create_directory_symlink(elsewhere, game / "linked");

  remove_leftover_temporaries(game, data);
  for (const auto& file : gone) EXPECT_FALSE(fs::exists(file)) << file;
  for (const auto& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_TRUE(fs::is_directory(game / download_name(ended, ".tmp")));
  // Files of running processes are still in the game folder, so the next run looks again.
  EXPECT_FALSE(fs::exists(clean_mark_path(data, game)));
}

// The game folder is searched only after a run that may have left temporaries there, which
// removes the clean mark before its downloads; the small folders of the saves every time.
TEST(LeftoverTemporaries, TheGameFolderIsSearchedOnlyWithoutItsCleanMark) {
  ScratchFolder scratch;
  const fs::path game = scratch.path() / "game";
  const fs::path data = scratch.path() / "data";
  const fs::path mark = clean_mark_path(data, game);
  const std::uint32_t ended = testing::ended_process_id();
  const fs::path download = game / "system" / download_name(ended, ".zst");
  const fs::path save = data / (".launcher-state.json." + std::to_string(ended) + "-123-0.tmp");
  fs::create_directories(mark.parent_path());

  write_file(download, "x");
  remove_leftover_temporaries(game, data);
  EXPECT_FALSE(fs::exists(download));
  EXPECT_TRUE(fs::is_regular_file(mark));

  write_file(download, "x");
  write_file(save, "x");
  remove_leftover_temporaries(game, data);
  EXPECT_TRUE(fs::exists(download)) << "searched the game folder although it was marked clean";
  EXPECT_FALSE(fs::exists(save));

  ASSERT_TRUE(expect_download_temporaries(game, data).has_value());
  EXPECT_FALSE(fs::exists(mark));
  remove_leftover_temporaries(game, data);
  EXPECT_FALSE(fs::exists(download));
  EXPECT_TRUE(fs::is_regular_file(mark));
}

}  // namespace
}  // namespace gravenholt

#include "src/sync/leftover_temporaries.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "src/platform/files.h"
#include "src/platform/process_info.h"
#include "src/platform/leftover_hold.h"
#include "tests/support/other_process.h"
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

// Every sync downloads only while it holds the game folder's lock, which the sweep's caller holds:
// every download temporary there is left over, whatever id its name has (process 1 of some process
// namespace always runs). A save goes unless its writer holds it. Whatever only resembles a
// temporary file or lies behind a link stays.
TEST(LeftoverTemporaries, RemovesEveryDownloadLeftoverAndTheSavesThatNobodyHolds) {
  if (!testing::can_make_process_namespaces()) GTEST_SKIP() << testing::no_process_namespaces;
  ScratchFolder scratch;
  const fs::path game = scratch.path() / "game";
  const fs::path data = scratch.path() / "data";
  const fs::path elsewhere = scratch.path() / "elsewhere";
  const std::uint32_t ended = testing::ended_process_id();
  const std::uint32_t running = static_cast<std::uint32_t>(::getppid());
  const std::string inventory = std::string(64, 'c') + ".json";
  fs::create_directories(game / "system");
  fs::create_directories(data / "named-updater");

  // A run killed as process 1 of its namespace, and one of another namespace that still writes.
  testing::OtherProcess(
      [&] { write_file(game / "maps" / (".morvex-" + platform::unique_name_part() + ".zst"), std::string(1'240'000, 'x')); },
      testing::OtherProcess::Afterwards::Stays, testing::OtherProcess::Namespace::OwnAsProcessOne);
  const auto downloads_of_process_one = [&] {
    int found = 0;
    for (const auto& entry : fs::recursive_directory_iterator(game))
      found += download_temporary_owner(entry.path().filename().string()) == 1u;
    return found;
  };
  ASSERT_EQ(downloads_of_process_one(), 1);
  const auto write_save = [&](const fs::path& target) {
    static std::optional<platform::File> held;
    held.emplace(*platform::create_held_file(platform::unique_sibling(target)));
  };
  testing::OtherProcess writer([&] { write_save(data / "launcher-state.json"); }, testing::OtherProcess::Afterwards::Stays,
                               testing::OtherProcess::Namespace::OwnAsProcessOne);
  testing::OtherProcess other_writer([&] { write_save(data / "named-updater" / inventory); });

  const fs::path gone[] = {
      game / download_name(ended, ".zst"),
      game / "system" / download_name(running, ".tmp"),
      data / (".launcher-state.json." + std::to_string(ended) + "-123-0.tmp"),
      data / (".launcher-state.json.1-123-0.tmp"),
      data / "named-updater" / ("." + inventory + "." + std::to_string(running) + "-123-4.tmp"),
  };
  const fs::path kept[] = {
      game / ".morvex-notes.txt",
      elsewhere / download_name(ended, ".zst"),
      data / (".launcher-launch.log." + std::to_string(ended) + "-123-0.tmp"),
      data / "named-updater" / inventory,
  };
  for (const auto& file : gone) write_file(file, "x");
  for (const auto& file : kept) write_file(file, "x");
  fs::create_directories(game / download_name(ended, ".tmp"));  // a folder of that name
  fs::create_directory_symlink(elsewhere, game / "linked");
  const auto saves_held = [&] {
    std::vector<std::string> held;
    for (const fs::path& folder : {data, data / "named-updater"})
      for (const auto& entry : fs::directory_iterator(folder))
        if (const auto owner = platform::unique_sibling_owner(entry.path().filename().string());
            owner && owner->target_name != "launcher-launch.log")
          held.push_back(owner->target_name);
    std::ranges::sort(held);
    return held;
  };

  remove_leftover_temporaries(game, data);
  for (const auto& file : gone) EXPECT_FALSE(fs::exists(file)) << file;
  for (const auto& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_TRUE(fs::is_directory(game / download_name(ended, ".tmp")));
  EXPECT_EQ(downloads_of_process_one(), 0);
  EXPECT_EQ(saves_held(), (std::vector<std::string>{inventory, "launcher-state.json"}));
  // Nothing of a download is left in the game folder: the next run need not look.
  EXPECT_TRUE(fs::is_regular_file(clean_mark_path(data, game)));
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

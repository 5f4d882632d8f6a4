#include "src/sync/leftover_temporaries.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "src/platform/files.h"
#include "src/platform/leftover_hold.h"
#include "src/sync/inventory.h"
#include "tests/support/other_process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/stand_in_programs.h"
#include "tests/support/write_refusals.h"

namespace gravenholt {
namespace {

namespace fs = std::filesystem;

std::string download_name(std::uint32_t pid, std::string_view ending) {
  return ".morvex-" + std::to_string(pid) + "-1700000000000000000-7" + std::string(ending);
}

TEST(DownloadTemporaries, AreToldByTheirNames) {
  const std::string part = platform::unique_name_part();
  const std::string temporaries[] = {".morvex-" + part + ".zst", ".morvex-" + part + ".tmp", ".morvex-12-3-4.tmp"};
  for (const auto& name : temporaries) EXPECT_TRUE(is_download_temporary(name)) << name;
  const std::string others[] = {".morvex-12-3.zst",     ".morvex-a-1-2.tmp", ".morvex-12-3-4.zip", "morvex-12-3-4.tmp",
                                ".morvex-12-3-4-5.tmp", ".morvex-0-3-4.tmp", ".morvex--3-4.tmp",   "l2.exe",
                                downloads_mark_path("game").filename().string()};
  for (const auto& name : others) EXPECT_FALSE(is_download_temporary(name)) << name;
}

// Holds a new file at `path` in this process until it ends, as its writer does.
void hold_new_file(const fs::path& path) {
  static std::optional<platform::File> held;
  held.emplace(*platform::create_held_file(path));
}

// A download temporary goes unless its writer holds it: a download under way in a game folder
// inside this one, with a program and a lock of its own, goes on, while what ended runs left
// goes whatever id its name has (process 1 of some process namespace always runs). A save goes
// unless its writer holds it. Whatever only resembles a temporary file or lies behind a link
// stays. What a writer holds keeps the downloads mark, until nobody holds it any more.
TEST(LeftoverTemporaries, RemovesTheDownloadLeftoversAndTheSavesThatNobodyHolds) {
  if (!testing::can_make_process_namespaces()) GTEST_SKIP() << testing::no_process_namespaces;
  ScratchFolder scratch;
  const fs::path game = scratch.path() / "game";
  const fs::path data = scratch.path() / "data";
  const fs::path elsewhere = scratch.path() / "elsewhere";
  const std::uint32_t ended = testing::ended_process_id();
  const std::uint32_t running = static_cast<std::uint32_t>(::getppid());
  const std::string inventory = std::string(64, 'c') + ".json";
  fs::create_directories(game / "system");
  fs::create_directories(game / "inner" / "maps");
  fs::create_directories(data / "named-updater");
  ASSERT_EQ(set_downloads_mark(game), true);

  // A run killed as process 1 of its namespace, and one of another namespace that still writes.
  testing::OtherProcess(
      [&] { write_file(game / "maps" / (".morvex-" + platform::unique_name_part() + ".zst"), std::string(1'240'000, 'x')); },
      testing::OtherProcess::Afterwards::Stays, testing::OtherProcess::Namespace::OwnAsProcessOne);
  const auto downloads_of_process_one = [&] {
    int found = 0;
    for (const auto& entry : fs::recursive_directory_iterator(game)) {
      const std::string name = entry.path().filename().string();
      found += name.starts_with(".morvex-1-") && is_download_temporary(name);
    }
    return found;
  };
  ASSERT_EQ(downloads_of_process_one(), 1);
  testing::OtherProcess writer([&] { hold_new_file(platform::unique_sibling(data / "launcher-state.json")); },
                               testing::OtherProcess::Afterwards::Stays, testing::OtherProcess::Namespace::OwnAsProcessOne);
  testing::OtherProcess other_writer([&] { hold_new_file(platform::unique_sibling(data / "named-updater" / inventory)); });
  const fs::path inner_download = game / "inner" / "maps" / download_name(running, ".tmp");
  std::optional<testing::OtherProcess> inner_run(std::in_place, [&] { hold_new_file(inner_download); });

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
  EXPECT_TRUE(fs::exists(inner_download)) << "removed a download under way";
  EXPECT_TRUE(fs::is_directory(game / download_name(ended, ".tmp")));
  EXPECT_EQ(downloads_of_process_one(), 0);
  EXPECT_EQ(saves_held(), (std::vector<std::string>{inventory, "launcher-state.json"}));
  EXPECT_TRUE(fs::exists(downloads_mark_path(game))) << "a download temporary is still there";

  inner_run.reset();
  remove_leftover_temporaries(game, data);
  EXPECT_FALSE(fs::exists(inner_download));
  EXPECT_FALSE(fs::exists(downloads_mark_path(game))) << "nothing of a download is left";
}

// The game folder is searched only while its downloads mark stands, which a run sets before its
// downloads and takes away once they have removed their temporaries: one that stands when a run
// starts was left by a run that ended first, whatever data folder that copy used. An earlier
// version's clean mark in the data folder has the game folder searched once, and goes. The small
// folders of the saves are searched every time.
TEST(LeftoverTemporaries, TheGameFolderIsSearchedOnlyWhileItsDownloadsMarkStands) {
  ScratchFolder scratch;
  const fs::path game = scratch.path() / "game";
  const fs::path data = scratch.path() / "data";
  const fs::path mark = downloads_mark_path(game);
  const fs::path earlier_mark = fs::path(inventory_path(data, game)).replace_extension(".clean");
  const std::uint32_t ended = testing::ended_process_id();
  const fs::path download = game / "system" / download_name(ended, ".zst");
  const fs::path save = data / (".launcher-state.json." + std::to_string(ended) + "-123-0.tmp");
  fs::create_directories(earlier_mark.parent_path());

  write_file(download, "x");
  write_file(save, "x");
  remove_leftover_temporaries(game, data);
  EXPECT_TRUE(fs::exists(download)) << "searched the game folder without its mark";
  EXPECT_FALSE(fs::exists(save));

  // A run that set the mark ended before it could clear it; the next one sees it stand.
  ASSERT_EQ(set_downloads_mark(game), true);
  EXPECT_EQ(set_downloads_mark(game), false);
  remove_leftover_temporaries(game, data);
  EXPECT_FALSE(fs::exists(download));
  EXPECT_FALSE(fs::exists(mark));

  write_file(earlier_mark, "");
  write_file(download, "x");
  remove_leftover_temporaries(game, data);
  EXPECT_FALSE(fs::exists(download));
  EXPECT_FALSE(fs::exists(earlier_mark));
  write_file(download, "x");
  remove_leftover_temporaries(game, data);
  EXPECT_TRUE(fs::exists(download)) << "searched the game folder once more";

  // A game folder that cannot be written: no download may begin.
  fs::permissions(game, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  {
    testing::WithoutPermissionOverride as_a_player;
    const auto refused = set_downloads_mark(game);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "Cannot write " + mark.string() + ": Permission denied (os error 13)");
  }
  fs::permissions(game, fs::perms::owner_write, fs::perm_options::add);
}

}  // namespace
}  // namespace gravenholt

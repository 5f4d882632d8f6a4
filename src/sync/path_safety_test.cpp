/*
 * Checks that `resolve_game_path` joins paths that do not exist yet and refuses a link at a folder
 * or at the leaf. It also checks that it reports pieces that cannot be inspected and passes the
 * relative-path check's refusals on. Further checks show that a kept `GamePathResolver` remembers
 * passed folders yet still inspects each leaf and refuses each link every time.
 */
#include "src/sync/path_safety.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/scratch_folder.h"
#include "tests/support/write_refusals.h"

namespace gravenholt {
namespace {

TEST(ResolveGamePath, JoinsPathsThatDoNotExistYet) {
  ScratchFolder game;
  // The backslash is read as a separator, as the joined result shows.
  EXPECT_EQ(resolve_game_path(game.path(), "system\\l2.exe"), game.path() / "system" / "l2.exe");
}

TEST(ResolveGamePath, RefusesALinkAnywhereBelowTheGameFolder) {
  ScratchFolder scratch;
  const auto game = scratch.path() / "game";
  std::filesystem::create_directories(game / "real");
  // The link's target lies inside the game folder and is refused all the same: only the kind of
  // entry counts, not where it points.
  std::filesystem::create_directory_symlink(game / "real", game / "system");  // points back inside
  EXPECT_EQ(resolve_game_path(game, "system/l2.exe"),
            std::unexpected(std::string("Game path contains a symlink or junction: system/l2.exe")));
  std::filesystem::create_symlink("/etc/passwd", game / "real" / "file");
  // The message keeps the path as given, backslash included.
  EXPECT_EQ(resolve_game_path(game, "real\\file"),
            std::unexpected(std::string("Game path contains a symlink or junction: real\\file")));

  // The game folder itself may be reached through a link.
  std::filesystem::create_directory_symlink(game, scratch.path() / "link-to-game");
  // The game folder itself is not inspected, only the pieces below it, so a link to it is
  // accepted.
  EXPECT_EQ(resolve_game_path(scratch.path() / "link-to-game", "real/a"), scratch.path() / "link-to-game/real/a");
}

// The longest path the rules accept, below the game folder, is longer than the system takes.
TEST(ResolveGamePath, ReportsAPieceThatCannotBeInspected) {
  ScratchFolder game;
  std::string longest(240, 'n');
  // Seventeen pieces of 240 letters joined by sixteen slashes make 4096 characters.
  for (int piece = 1; piece < 17; ++piece) longest += "/" + std::string(240, 'n');
  EXPECT_EQ(resolve_game_path(game.path(), longest),
            std::unexpected("Cannot inspect " + longest + ": File name too long (os error 36)"));
}

TEST(ResolveGamePath, ReportsAFolderThatCannotBeRead) {
  ScratchFolder game;
  std::filesystem::create_directories(game.path() / "locked");
  // With mode 0 the folder itself can still be inspected, but nothing inside it can be looked up,
  // so the look at "locked/a" fails.
  ASSERT_EQ(::chmod((game.path() / "locked").c_str(), 0), 0);
  {
    testing::WithoutPermissionOverride as_a_player;
    EXPECT_EQ(resolve_game_path(game.path(), "locked/a"),
              std::unexpected(std::string("Cannot inspect locked/a: Permission denied (os error 13)")));
  }
  ::chmod((game.path() / "locked").c_str(), 0755);
}

TEST(ResolveGamePath, PassesPathCheckFailuresOn) {
  // The relative-path check refuses this before any look at the disk, so the game folder need not
  // exist.
  EXPECT_EQ(resolve_game_path("/games/client", "../outside"),
            std::unexpected(std::string("Invalid client-relative path: ../outside")));
}

// Folders are looked at once per resolver; a refusal is never remembered as a pass, and what
// stands at the path itself is looked at every time.
TEST(GamePathResolver, ChecksEachFolderOnceAndEveryFileEachTime) {
  ScratchFolder scratch;
  const auto game = scratch.path() / "game";
  std::filesystem::create_directories(game / "data");
  std::filesystem::create_directories(game / "real");
  write_file(game / "data" / "a.dat", "abc");
  std::filesystem::create_directory_symlink(game / "real", game / "system");
  std::filesystem::create_symlink(game / "data" / "a.dat", game / "data" / "link.dat");
  GamePathResolver resolver(game);

  const auto file = resolver.resolve("data\\a.dat");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->path, game / "data" / "a.dat");
  EXPECT_TRUE(file->entry.regular_file);
  EXPECT_EQ(file->entry.size, 3u);
  // The folder "data" is remembered as checked, yet the leaf is inspected afresh and the link
  // there refused.
  EXPECT_EQ(resolver.resolve("data/link.dat"),
            std::unexpected(std::string("Game path contains a symlink or junction: data/link.dat")));
  // A folder resolves like any other entry, with kind Other and `regular_file` false.
  const auto folder = resolver.resolve("data");
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(folder->entry.kind, platform::EntryKind::Other);
  EXPECT_FALSE(folder->entry.regular_file);
  // Missing folders on the way pass, and the leaf comes back as Missing.
  const auto missing = resolver.resolve("new/deeper/b.dat");
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->entry.kind, platform::EntryKind::Missing);
  // The second path through "system" is refused again, since the refusal of that folder was never
  // stored as a pass.
  for (const std::string path : {"system/l2.exe", "system/other.dll"}) {
    EXPECT_EQ(resolver.resolve(path), std::unexpected("Game path contains a symlink or junction: " + path));
  }
  EXPECT_EQ(resolver.resolve("../outside"), std::unexpected(std::string("Invalid client-relative path: ../outside")));
}

}  // namespace
}  // namespace gravenholt

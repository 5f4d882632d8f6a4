#include "src/sync/path_safety.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/temp_folder.h"

namespace gravenholt {
namespace {

namespace fs = std::filesystem;

TEST(CheckRelativePath, AcceptsPlainPiecesAndRefusesEverythingElse) {
  EXPECT_EQ(check_relative_path("system\\l2.exe"), "system/l2.exe");
  EXPECT_EQ(check_relative_path("Музыка/ä b.dat"), "Музыка/ä b.dat");
  EXPECT_EQ(check_relative_path("bad\xFFname"), std::unexpected(std::string("Paths must be valid UTF-8.")));

  for (const std::string_view refused :
       {"", "/system/l2.exe", "\\system", "system//l2.exe", "system/", "./l2.exe", "system/../l2.exe", "l2.exe.",
        "system /l2.exe", "C:/l2.exe", "a<b", "a>b", "a\"b", "a|b", "a?b", "a*b", "a\tb", "a\x7F" "b",
        "a\xC2\x85" "b"}) {
    std::string normalised(refused);
    std::ranges::replace(normalised, '\\', '/');
    EXPECT_EQ(check_relative_path(refused), std::unexpected("Invalid client-relative path: " + normalised)) << refused;
  }
}

TEST(ResolveGamePath, JoinsMissingPartsButRefusesLinksBelowTheGameFolder) {
  testing::TempFolder folder;
  const fs::path game = folder.path() / "game";
  fs::create_directories(game);
  EXPECT_EQ(resolve_game_path(game, "system/l2.exe"), game / "system" / "l2.exe");

  fs::create_directories(folder.path() / "elsewhere");
  fs::create_directory_symlink(folder.path() / "elsewhere", game / "system");
  EXPECT_EQ(resolve_game_path(game, "system/l2.exe"),
            std::unexpected(std::string("Game path contains a symlink or junction: system/l2.exe")));

  // The game folder itself may be reached through a link.
  fs::create_directory_symlink(folder.path() / "elsewhere", folder.path() / "linked-game");
  EXPECT_EQ(resolve_game_path(folder.path() / "linked-game", "l2.exe"), folder.path() / "linked-game" / "l2.exe");

  EXPECT_EQ(resolve_game_path(game, "system\\..\\x"), std::unexpected(std::string("Invalid client-relative path: system/../x")));
}

}  // namespace
}  // namespace gravenholt

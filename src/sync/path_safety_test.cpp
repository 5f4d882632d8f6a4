#include "src/sync/path_safety.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "src/lib/scratch_folder.h"

namespace gravenholt {
namespace {

TEST(CheckRelativePath, NormalisesBackslashesAndKeepsNonAsciiLetters) {
  EXPECT_EQ(check_relative_path("system\\l2.exe"), "system/l2.exe");
  EXPECT_EQ(check_relative_path("common-client/\xC3\xA9t\xC3\xA9/a b.dat"), "common-client/\xC3\xA9t\xC3\xA9/a b.dat");
  EXPECT_EQ(check_relative_path("system/console.ini"), "system/console.ini");
  EXPECT_EQ(check_relative_path("system/COM10.dat"), "system/COM10.dat");
  EXPECT_EQ(check_relative_path("system/.hidden"), "system/.hidden");
}

TEST(CheckRelativePath, RefusesPathsThatAreNotPlainRelativeNames) {
  struct Case {
    std::string_view path;
    std::string shown;  // the path as the message shows it
  };
  const Case cases[] = {
      {"", ""},
      {"/system/l2.exe", "/system/l2.exe"},
      {"\\system\\l2.exe", "/system/l2.exe"},
      {"\\\\server\\share\\a", "//server/share/a"},
      {"system//l2.exe", "system//l2.exe"},
      {"system/", "system/"},
      {"./a", "./a"},
      {"a/../../b", "a/../../b"},
      {"system/l2.exe.", "system/l2.exe."},
      {"system /l2.exe", "system /l2.exe"},
      {"C:/Windows/a", "C:/Windows/a"},
      {"a<b", "a<b"},
      {"a>b", "a>b"},
      {"a\"b", "a\"b"},
      {"a|b", "a|b"},
      {"a?b", "a?b"},
      {"a*b", "a*b"},
      {"a\tb", "a\tb"},
      {"a\x7F" "b", "a\x7F" "b"},
      {"a\xC2\x85" "b", "a\xC2\x85" "b"},  // NEL, a C1 control
      // Windows devices, in any case, with or without an extension, as file or folder.
      {"system/CON", "system/CON"},
      {"system/con.txt", "system/con.txt"},
      {"nul/a.dat", "nul/a.dat"},
      {"system/Aux.tar.gz", "system/Aux.tar.gz"},
      {"system/prn .ini", "system/prn .ini"},
      {"system/COM1", "system/COM1"},
      {"system/lpt9.log", "system/lpt9.log"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_relative_path(c.path), std::unexpected("Invalid client-relative path: " + c.shown)) << c.path;
  }
  EXPECT_EQ(check_relative_path("system/\xFF.dat"), std::unexpected(std::string("Paths must be valid UTF-8.")));
}

TEST(ResolveGamePath, JoinsPathsThatDoNotExistYet) {
  ScratchFolder game;
  EXPECT_EQ(resolve_game_path(game.path(), "system\\l2.exe"), game.path() / "system" / "l2.exe");
}

TEST(ResolveGamePath, RefusesALinkAnywhereBelowTheGameFolder) {
  ScratchFolder scratch;
  const auto game = scratch.path() / "game";
  std::filesystem::create_directories(game / "real");
  std::filesystem::create_directory_symlink(game / "real", game / "system");  // points back inside
  EXPECT_EQ(resolve_game_path(game, "system/l2.exe"),
            std::unexpected(std::string("Game path contains a symlink or junction: system/l2.exe")));
  std::filesystem::create_symlink("/etc/passwd", game / "real" / "file");
  EXPECT_EQ(resolve_game_path(game, "real\\file"),
            std::unexpected(std::string("Game path contains a symlink or junction: real\\file")));

  // The game folder itself may be reached through a link.
  std::filesystem::create_directory_symlink(game, scratch.path() / "link-to-game");
  EXPECT_EQ(resolve_game_path(scratch.path() / "link-to-game", "real/a"), scratch.path() / "link-to-game/real/a");
}

TEST(ResolveGamePath, ReportsAPieceThatCannotBeInspected) {
  ScratchFolder game;
  const std::string long_name(300, 'n');
  EXPECT_EQ(resolve_game_path(game.path(), long_name + "/a"),
            std::unexpected("Cannot inspect " + long_name + "/a: File name too long (os error 36)"));
}

TEST(ResolveGamePath, ReportsAFolderThatCannotBeRead) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  ScratchFolder game;
  std::filesystem::create_directories(game.path() / "locked");
  ::chmod((game.path() / "locked").c_str(), 0);
  EXPECT_EQ(resolve_game_path(game.path(), "locked/a"),
            std::unexpected(std::string("Cannot inspect locked/a: Permission denied (os error 13)")));
  ::chmod((game.path() / "locked").c_str(), 0755);
}

TEST(ResolveGamePath, PassesPathCheckFailuresOn) {
  EXPECT_EQ(resolve_game_path("/games/client", "../outside"),
            std::unexpected(std::string("Invalid client-relative path: ../outside")));
}

TEST(NormalizePathLexically, DropsDotsAndFoldsParents) {
  EXPECT_EQ(normalize_path_lexically("/a/./b/../c"), "/a/c");
  EXPECT_EQ(normalize_path_lexically("/../a"), "/a");
  EXPECT_EQ(normalize_path_lexically("a/../../b"), "b");
}

}  // namespace
}  // namespace gravenholt

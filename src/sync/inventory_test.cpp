#include "src/sync/inventory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "src/state/game_folder_key.h"
#include "src/util/sha256.h"
#include "tests/support/scratch_folder.h"

namespace gravenholt {
namespace {

const std::string hash_a(64, 'a');
const std::string hash_b(64, 'b');

InstalledState two_files() {
  InstalledState state;
  state.files["system/l2.exe"] = {"system/L2.exe", hash_a};
  state.files["maps/city #1 & co.dat"] = {"maps/City #1 & co.dat", hash_b};
  return state;
}

TEST(InventoryPath, NamesOneFilePerGameFolderAsItIsWritten) {
  const std::filesystem::path data = "/data";
  const auto path = inventory_path(data, "/Games/Client");
  EXPECT_EQ(path, data / "named-updater" / (sha256_hex("/Games/Client") + ".json"));
  EXPECT_NE(inventory_path(data, "/GAMES/client"), path);
  EXPECT_NE(inventory_path(data, "/games/\xC3\x89t\xC3\xA9"), inventory_path(data, "/games/\xC3\xA9t\xC3\xA9"));
  EXPECT_NE(inventory_path(data, "/G\xFF"), inventory_path(data, "/G\xFE"));
}

// Two folders whose names differ only in bytes that are not UTF-8 text keep a record each: one
// folder's record vouches for nothing in the other.
TEST(Inventory, KeepsARecordForEachFolderWhosePathIsNotText) {
  ScratchFolder data;
  ASSERT_TRUE(save_inventory(data.path(), "/games/A\xFF", two_files()).has_value());
  EXPECT_EQ(load_inventory(data.path(), "/games/A\xFF"), two_files());
  EXPECT_EQ(load_inventory(data.path(), "/games/A\xFE"), std::nullopt);
}

TEST(Inventory, SavesAndLoadsBack) {
  ScratchFolder data;
  const std::filesystem::path game = "/games/client";
  EXPECT_EQ(load_inventory(data.path(), game), std::nullopt);
  ASSERT_TRUE(save_inventory(data.path(), game, two_files()).has_value());
  EXPECT_EQ(load_inventory(data.path(), game), two_files());
  // The save's temporary file has become the inventory: nothing else is left in its folder.
  ASSERT_TRUE(save_inventory(data.path(), game, InstalledState{}).has_value());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data.path() / "named-updater"), {}), 1);
  EXPECT_EQ(load_inventory(data.path(), game), InstalledState{});
}

// Earlier versions gave folders whose paths differ only in case one shared record, in a file
// that names no folder: it vouches for no folder's files, and neither does another folder's
// record, nor a journal beside either of them.
TEST(Inventory, OnlyARecordThatNamesTheFolderIsItsRecord) {
  ScratchFolder data;
  const std::filesystem::path game = "/games/client";
  const auto journal = journal_set_line({"maps/A.dat", hash_b});
  write_file(inventory_path(data.path(), game), R"({"files":{}})");
  ASSERT_TRUE(append_inventory_journal(data.path(), game, journal, true).has_value());
  EXPECT_EQ(load_inventory(data.path(), game), std::nullopt);

  ASSERT_TRUE(save_inventory(data.path(), "/Games/client", two_files()).has_value());
  std::filesystem::copy_file(inventory_path(data.path(), "/Games/client"), inventory_path(data.path(), game),
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(load_inventory(data.path(), game), std::nullopt);
  EXPECT_EQ(load_inventory(data.path(), "/Games/client"), two_files());

  ASSERT_TRUE(save_inventory(data.path(), game, InstalledState{}).has_value());
  ASSERT_TRUE(append_inventory_journal(data.path(), game, journal, true).has_value());
  EXPECT_EQ(load_inventory(data.path(), game).value().files.size(), 1u);
}

// The journal replays in order and stops where a crash cut it: a line without its end, or one
// that is not a change, and everything after it.
TEST(Inventory, TheJournalReplaysInOrderUpToTheFirstDamagedLine) {
  const InstalledFile other{"maps/A.dat", hash_b};
  const std::string changes = journal_set_line(two_files().files.at("system/l2.exe")) + journal_set_line(other) +
                              journal_drop_line("system/l2.exe");
  struct Case {
    std::string name;
    std::string journal;
    std::vector<std::string> keys;
  } cases[] = {
      {"whole", changes, {"maps/a.dat"}},
      {"cut in the last line", changes + "[\"set\",\"sys", {"maps/a.dat"}},
      {"a line that is not a change", journal_set_line(other) + "[\"move\",\"x\"]\n" + journal_drop_line("maps/a.dat"),
       {"maps/a.dat"}},
      {"a path the rules refuse", "[\"set\",\"../x\",\"" + hash_a + "\"]\n" + journal_set_line(other), {}},
      {"the line without its end", journal_set_line(other).substr(0, 10), {}},
  };
  for (const auto& c : cases) {
    InstalledState state;
    replay_inventory_journal(c.journal, state);
    std::vector<std::string> keys;
    for (const auto& [key, file] : state.files) keys.push_back(key);
    EXPECT_EQ(keys, c.keys) << c.name;
  }
}

TEST(Inventory, AWholeSaveTakesTheJournalsPlace) {
  ScratchFolder data;
  const std::filesystem::path game = "/games/client";
  ASSERT_TRUE(save_inventory(data.path(), game, InstalledState{}).has_value());
  ASSERT_TRUE(append_inventory_journal(data.path(), game, journal_set_line({"maps/A.dat", hash_b}), true).has_value());
  EXPECT_EQ(load_inventory(data.path(), game).value().files.size(), 1u);
  ASSERT_TRUE(save_inventory(data.path(), game, two_files()).has_value());
  EXPECT_FALSE(std::filesystem::exists(inventory_journal_path(data.path(), game)));
  EXPECT_EQ(load_inventory(data.path(), game), two_files());

  // A link where the journal belongs is never written through.
  write_file(data.path() / "elsewhere", "keep");
  std::filesystem::create_symlink(data.path() / "elsewhere", inventory_journal_path(data.path(), game));
  EXPECT_EQ(append_inventory_journal(data.path(), game, journal_drop_line("system/l2.exe"), false),
            std::unexpected(std::string("Too many levels of symbolic links (os error 40)")));
  EXPECT_EQ(read_file(data.path() / "elsewhere"), "keep");
}

TEST(Inventory, SaveReportsTheSystemError) {
  ScratchFolder data;
  write_file(data.path() / "named-updater", "a file in the way");
  const auto saved = save_inventory(data.path(), "/games/client", two_files());
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().ends_with("(os error 17)") || saved.error().ends_with("(os error 20)")) << saved.error();
}

TEST(Inventory, ADamagedFileIsNoRecordAndIsReplacedByTheNextSave) {
  ScratchFolder data;
  const std::filesystem::path game = "/games/client";
  write_file(inventory_path(data.path(), game), "{\"folder\":\"/games/client\",\"files\":{\"a\":");
  EXPECT_EQ(load_inventory(data.path(), game), std::nullopt);
  write_file(inventory_path(data.path(), game), "{\"folder\":\"/games/client\",\"files\":{\"\xFF\":{}}}");
  EXPECT_EQ(load_inventory(data.path(), game), std::nullopt);
  ASSERT_TRUE(save_inventory(data.path(), game, two_files()).has_value());
  EXPECT_EQ(load_inventory(data.path(), game), two_files());
}

}  // namespace
}  // namespace gravenholt

#include "src/sync/run_inventory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/scratch_folder.h"

namespace gravenholt {
namespace {

const std::filesystem::path game = "/games/client";
const InstalledFile l2{"system/L2.exe", std::string(64, 'a')};

InstalledState stored(const std::filesystem::path& data) { return load_inventory(data, game).value_or(InstalledState{}); }

// Changes wait in memory until a save period has passed, then go to the journal; the whole file
// is written only when asked, at the end of an attempt.
TEST(RunInventory, ChangesReachTheDiskOnlyWhenASaveIsDueOrAsked) {
  ScratchFolder data;
  RunInventory inventory(data.path(), game, std::chrono::hours(1));
  ASSERT_TRUE(inventory.load().has_value());
  inventory.record_installed("system/l2.exe", l2, data.path());
  ASSERT_TRUE(inventory.save_when_due().has_value());
  EXPECT_TRUE(stored(data.path()).files.empty());
  ASSERT_TRUE(inventory.save().has_value());
  EXPECT_EQ(stored(data.path()).files, (std::map<std::string, InstalledFile>{{"system/l2.exe", l2}}));

  EXPECT_TRUE(inventory.forget("system/l2.exe"));
  EXPECT_FALSE(inventory.forget("system/l2.exe"));
  ASSERT_TRUE(inventory.save_when_due().has_value());
  EXPECT_EQ(stored(data.path()).files.size(), 1u);
  ASSERT_TRUE(inventory.save().has_value());
  EXPECT_TRUE(stored(data.path()).files.empty());

  RunInventory every_time(data.path(), game, std::chrono::milliseconds(0));
  ASSERT_TRUE(every_time.load().has_value());
  every_time.record("system/l2.exe", l2.path, l2.hash);
  ASSERT_TRUE(every_time.save_when_due().has_value());
  EXPECT_TRUE(std::filesystem::exists(inventory_journal_path(data.path(), game)));
  EXPECT_EQ(stored(data.path()).files.size(), 1u);
}

// A run that ended before its whole save left a journal, perhaps with a line cut short; the next
// run folds what it can read into the file before it appends anything after that line.
TEST(RunInventory, ALeftJournalIsFoldedInAtTheNextLoad) {
  ScratchFolder data;
  const auto journal = inventory_journal_path(data.path(), game);
  ASSERT_TRUE(save_inventory(data.path(), game, InstalledState{}).has_value());
  write_file(journal, journal_set_line(l2) + "[\"set\",\"system/cut");
  RunInventory inventory(data.path(), game, std::chrono::milliseconds(0));
  ASSERT_TRUE(inventory.load().has_value());
  EXPECT_FALSE(std::filesystem::exists(journal));
  EXPECT_EQ(stored(data.path()).files, (std::map<std::string, InstalledFile>{{"system/l2.exe", l2}}));

  EXPECT_TRUE(inventory.forget("system/l2.exe"));
  ASSERT_TRUE(inventory.save_when_due().has_value());
  EXPECT_TRUE(stored(data.path()).files.empty());

  // A link left where the journal belongs goes with the fold; nothing is written where it points.
  write_file(data.path() / "elsewhere", "keep");
  std::filesystem::remove(journal);
  std::filesystem::create_symlink(data.path() / "elsewhere", journal);
  ASSERT_TRUE(inventory.load().has_value());
  inventory.record("system/l2.exe", l2.path, l2.hash);
  ASSERT_TRUE(inventory.save_when_due().has_value());
  EXPECT_EQ(read_file(data.path() / "elsewhere"), "keep");
  EXPECT_EQ(stored(data.path()).files.size(), 1u);
}

// A record that names no folder was written by an earlier version, perhaps for another folder
// whose path differs only in case: it vouches for nothing, and neither does its journal. The
// folder's own record replaces it before any line is appended.
TEST(RunInventory, WithoutARecordOfItsOwnAFolderStartsWithAnEmptyOne) {
  ScratchFolder data;
  write_file(inventory_path(data.path(), game), R"({"files":{"system/l2.exe":{"path":"system/L2.exe","hash":")" +
                                                    l2.hash + R"("}}})");
  write_file(inventory_journal_path(data.path(), game), journal_set_line({"maps/a.dat", l2.hash}));
  RunInventory inventory(data.path(), game, std::chrono::milliseconds(0));
  ASSERT_TRUE(inventory.load().has_value());
  EXPECT_EQ(inventory.find("system/l2.exe"), std::nullopt);
  EXPECT_EQ(inventory.find("maps/a.dat"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(inventory_journal_path(data.path(), game)));
  EXPECT_EQ(load_inventory(data.path(), game), InstalledState{});
}

// A save replaces the file, so an unchanged inode means no save.
TEST(RunInventory, RecordingWhatIsAlreadyRecordedWritesNothing) {
  ScratchFolder data;
  RunInventory inventory(data.path(), game, std::chrono::milliseconds(0));
  ASSERT_TRUE(inventory.load().has_value());
  inventory.record("system/l2.exe", l2.path, l2.hash);
  ASSERT_TRUE(inventory.save().has_value());
  struct stat before {}, after {};
  ASSERT_EQ(::stat(inventory_path(data.path(), game).c_str(), &before), 0);

  RunInventory next_run(data.path(), game, std::chrono::milliseconds(0));
  ASSERT_TRUE(next_run.load().has_value());
  EXPECT_EQ(next_run.find("system/l2.exe"), l2);
  next_run.record("system/l2.exe", l2.path, l2.hash);
  ASSERT_TRUE(next_run.save().has_value());
  ASSERT_EQ(::stat(inventory_path(data.path(), game).c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

}  // namespace
}  // namespace gravenholt

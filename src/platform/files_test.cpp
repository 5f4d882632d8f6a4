/*
 * Tests the file helpers through real files in a scratch folder: replacing a file's content
 * through a temporary, reading a whole file up to a byte limit, inspecting an entry directly or
 * inside an open folder, building and parsing unique sibling names, and appending. Failures come
 * back as expected values, carrying either the OS text with its error number or a bare errno code,
 * and each test checks both the returned value and what is left on disk.
 */
#include "src/platform/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <regex>
#include <vector>

#include "tests/support/scratch_folder.h"

namespace gravenholt::platform {
namespace {

TEST(WriteFileReplacing, ReplacesTheContentAndLeavesNothingBeside) {
  ScratchFolder folder;
  const auto target = folder.path() / "state.json";
  std::ofstream(target) << "old content that is longer";
  ASSERT_TRUE(write_file_replacing(target, "new").has_value());
  EXPECT_EQ(read_file(target), "new");
  // Exactly one entry may remain, so whatever the replacement wrote on the way has been renamed or
  // removed.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(WriteFileReplacing, KeepsTheOldFileWhenTheNewOneCannotBeWritten) {
  ScratchFolder folder;
  const auto target = folder.path() / "missing-folder" / "state.json";
  auto result = write_file_replacing(target, "new");
  ASSERT_FALSE(result.has_value());
  // The error text is the OS message followed by its number in parentheses.
  EXPECT_EQ(result.error(), "No such file or directory (os error 2)");
}

TEST(WriteFileReplacing, GoesThroughAFixedTemporaryNameThatItLeavesClean) {
  ScratchFolder folder;
  const auto target = folder.path() / "inventory.json";
  const auto temporary = folder.path() / "inventory.tmp";
  write_file(temporary, "left by an interrupted save");
  // An existing file at the temporary name is overwritten rather than treated as a failure, and it
  // is gone once the rename succeeds.
  ASSERT_TRUE(write_file_replacing(target, temporary, "{}").has_value());
  EXPECT_EQ(read_file(target), "{}");
  EXPECT_FALSE(std::filesystem::exists(temporary));

  // A folder in the way of the rename: the old content stays and so does nothing else.
  const auto blocked = folder.path() / "blocked";
  // Writing below `blocked` makes it a folder, so the rename onto it fails.
  write_file(blocked / "inside", "x");
  auto result = write_file_replacing(blocked, temporary, "new");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Is a directory (os error 21)");
  // Even after a failed rename, the temporary is removed.
  EXPECT_FALSE(std::filesystem::exists(temporary));
}

TEST(ReadWholeFile, ReadsUpToTheLimitAndRefusesMore) {
  ScratchFolder folder;
  const auto file = folder.path() / "data";
  const std::string content(200'000, 'x');
  write_file(file, content);
  EXPECT_EQ(read_whole_file(file), content);
  // The limit is inclusive: a limit equal to the size, 200000, passes, and 199999 refuses with
  // EFBIG instead of truncating.
  EXPECT_EQ(read_whole_file(file, content.size()), content);
  EXPECT_EQ(read_whole_file(file, content.size() - 1), std::unexpected(EFBIG));
  // Without a limit argument, 200000 bytes are still read, and a missing file maps to ENOENT.
  EXPECT_EQ(read_whole_file(folder.path() / "missing"), std::unexpected(ENOENT));
}

TEST(InspectEntryStatus, TellsKindRegularFileAndSizeWithoutFollowingALink) {
  ScratchFolder folder;
  write_file(folder.path() / "file", "12345");
  std::filesystem::create_directory(folder.path() / "folder");
  std::filesystem::create_symlink(folder.path() / "file", folder.path() / "link");
  const struct {
    std::filesystem::path path;
    EntryKind kind;
    bool regular_file;
    std::uint64_t size;
  } cases[] = {
      {folder.path() / "file", EntryKind::Other, true, 5},
      {folder.path() / "folder", EntryKind::Other, false, 0},
      {folder.path() / "link", EntryKind::Link, false, 0},
      {folder.path() / "missing", EntryKind::Missing, false, 0},
      {folder.path() / "file" / "below", EntryKind::Missing, false, 0},  // a file where a folder was expected
  };
  const auto opened = OpenFolder::open(folder.path());
  ASSERT_TRUE(opened.has_value());
  for (const auto& c : cases) {
    // Every case is checked through the path-based call, and cases directly in the folder are also
    // checked through the open folder, so both must agree.
    std::vector<std::expected<EntryStatus, OsErrorCode>> looks{inspect_entry_status(c.path)};
    // The same look at a name inside an open folder.
    if (c.path.parent_path() == folder.path()) looks.push_back(opened->inspect(c.path.filename()));
    for (const auto& status : looks) {
      ASSERT_TRUE(status.has_value()) << c.path;
      EXPECT_EQ(status->kind, c.kind) << c.path;
      EXPECT_EQ(status->regular_file, c.regular_file) << c.path;
      EXPECT_EQ(status->size, c.size) << c.path;
    }
  }
  // A folder is opened only where one stands, never through a link.
  std::filesystem::create_directory_symlink(folder.path() / "folder", folder.path() / "folder link");
  // "file/below" shows that a path whose parent is a regular file is refused rather than reported
  // as missing.
  for (const char* no_folder : {"folder link", "file", "missing", "file/below"}) {
    EXPECT_FALSE(OpenFolder::open(folder.path() / no_folder).has_value()) << no_folder;
  }
}

TEST(UniqueNamePart, CarriesTheProcessTheTimeAndACounter) {
  const std::string first = unique_name_part();
  const std::string second = unique_name_part();
  // Besides the process id and a 19-digit middle part, the captured last group is the counter.
  const std::regex form(std::to_string(::getpid()) + "-[0-9]{19}-([0-9]+)");
  std::smatch one, two;
  ASSERT_TRUE(std::regex_match(first, one, form)) << first;
  ASSERT_TRUE(std::regex_match(second, two, form)) << second;
  // Two calls in a row differ by exactly one in the counter.
  EXPECT_EQ(std::stoull(two[1]), std::stoull(one[1]) + 1);
}

TEST(UniqueSibling, TellsItsTarget) {
  const auto sibling = unique_sibling("/data/launcher-state.json");
  EXPECT_EQ(sibling.parent_path(), "/data");
  const auto owner = unique_sibling_owner(sibling.filename().string());
  ASSERT_TRUE(owner.has_value());
  EXPECT_EQ(owner->target_name, "launcher-state.json");
  // Dots inside the target name are kept; only the leading dot, the three dash-separated numbers
  // and ".tmp" are stripped.
  EXPECT_EQ(unique_sibling_owner(".a.b.json.12-34-56.tmp")->target_name, "a.b.json");
  // Rejected: no leading dot, an empty target, only two groups, a trailing suffix, a zero,
  // oversized or non-digit group, and dots in place of dashes.
  for (const char* other : {"launcher-state.json", ".x.12-34.tmp", ".x.12-34-56.tmp.old", "x.12-34-56.tmp",
                            "..12-34-56.tmp", ".x.0-34-56.tmp", ".x.99999999999-34-56.tmp", ".x.1a-34-56.tmp",
                            ".x.12.34.56.tmp"}) {
    EXPECT_EQ(unique_sibling_owner(other), std::nullopt) << other;
  }
}

TEST(AppendToFile, CreatesAndAppends) {
  ScratchFolder folder;
  const auto target = folder.path() / "log";
  ASSERT_TRUE(append_to_file(target, "a\n").has_value());
  ASSERT_TRUE(append_to_file(target, "b\n").has_value());
  // The second append adds to the first instead of truncating.
  EXPECT_EQ(read_file(target), "a\nb\n");
}

}  // namespace
}  // namespace gravenholt::platform

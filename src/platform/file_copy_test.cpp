/*
 * Checks the file helpers against real entries in a scratch folder: replacing copies, new private
 * files, identity-checked removal, own-file reading and status queries. Each test builds files,
 * links, pipes or folders and calls one helper. It then checks the returned value or error code
 * and also what the folder holds afterwards, so a leftover temporary name counts as a failure.
 */
#include "src/platform/file_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/support/scratch_folder.h"
#include "tests/support/write_refusals.h"
#include "src/platform/file_status.h"
#include "src/platform/files.h"
#include "src/platform/leftover_hold.h"

namespace gravenholt::platform {
namespace {

namespace fs = std::filesystem;

// Counts a folder's entries, to prove that no temporary sibling is left behind.
std::size_t entries_in(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

TEST(CopyFileReplacing, ReplacesTheTargetWithTheSourceBytesAndPermissionBits) {
  ScratchFolder folder;
  // 200,000 bytes is more than the 65,536-byte buffer of the copy loop, so it needs at least four
  // reads that return data.
  const std::string program(200'000, '\x7f');  // larger than one read
  write_file(folder.path() / "program", program);
  fs::permissions(folder.path() / "program", fs::perms(0750));
  write_file(folder.path() / "copy", "an older, shorter copy");

  auto copy = copy_file_replacing(folder.path() / "program", folder.path() / "copy");
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(read_file(folder.path() / "copy"), program);
  EXPECT_EQ(fs::status(folder.path() / "copy").permissions(), fs::perms(0750));
  // Two entries, source and copy: the unique sibling was renamed away, not left beside them.
  EXPECT_EQ(entries_in(folder.path()), 2u);
  // Held until let go.
  EXPECT_FALSE(remove_file_unless_held(folder.path() / "copy"));
  // Assigning an error destroys the returned File, which lets go of the hold.
  copy = std::unexpected(0);
  EXPECT_TRUE(remove_file_unless_held(folder.path() / "copy"));
}

TEST(CopyFileReplacing, ReplacesALinkAtTheTargetRatherThanWritingThroughIt) {
  ScratchFolder folder;
  write_file(folder.path() / "program", "program");
  write_file(folder.path() / "elsewhere", "not ours to change");
  // "copy" is a link to "elsewhere"; the rename must replace the link itself.
  fs::create_symlink(folder.path() / "elsewhere", folder.path() / "copy");

  ASSERT_TRUE(copy_file_replacing(folder.path() / "program", folder.path() / "copy").has_value());
  EXPECT_FALSE(fs::is_symlink(folder.path() / "copy"));
  EXPECT_EQ(read_file(folder.path() / "copy"), "program");
  EXPECT_EQ(read_file(folder.path() / "elsewhere"), "not ours to change");
}

TEST(CopyFileReplacing, LeavesTheTargetAndNothingElseWhenTheCopyFails) {
  ScratchFolder folder;
  write_file(folder.path() / "copy", "kept");
  auto missing = copy_file_replacing(folder.path() / "missing", folder.path() / "copy");
  ASSERT_FALSE(missing.has_value());
  // ENOENT comes from opening the missing source, before any sibling is created.
  EXPECT_EQ(missing.error(), ENOENT);

  fs::create_directory(folder.path() / "folder");
  write_file(folder.path() / "folder" / "inside", "");
  auto onto_folder = copy_file_replacing(folder.path() / "copy", folder.path() / "folder");
  ASSERT_FALSE(onto_folder.has_value());
  // EISDIR comes from renaming over a folder, and the sibling already written beside it must then
  // be removed.
  EXPECT_EQ(onto_folder.error(), EISDIR);

  EXPECT_EQ(read_file(folder.path() / "copy"), "kept");
  // Only "copy" and "folder" remain: no temporary survived either failure.
  EXPECT_EQ(entries_in(folder.path()), 2u);
}

TEST(WriteNewPrivateFile, CreatesAFileForThisUserAlone) {
  ScratchFolder folder;
  ASSERT_TRUE(write_new_private_file(folder.path() / "job.json", "{}").has_value());
  EXPECT_EQ(read_file(folder.path() / "job.json"), "{}");
  // 0600 means read and write for the owner only.
  EXPECT_EQ(fs::status(folder.path() / "job.json").permissions(), fs::perms(0600));
}

TEST(WriteNewPrivateFile, NeverWritesThroughAnExistingFileOrLink) {
  ScratchFolder folder;
  write_file(folder.path() / "existing", "old");
  write_file(folder.path() / "elsewhere", "not ours to change");
  fs::create_symlink(folder.path() / "elsewhere", folder.path() / "link");
  fs::create_symlink(folder.path() / "nowhere", folder.path() / "dangling");

  for (const char* name : {"existing", "link", "dangling"}) {
    auto written = write_new_private_file(folder.path() / name, "new");
    ASSERT_FALSE(written.has_value()) << name;
    // EEXIST even for a dangling link, so the file is created exclusively and never through a
    // link.
    EXPECT_EQ(written.error(), EEXIST) << name;
  }
  EXPECT_EQ(read_file(folder.path() / "existing"), "old");
  EXPECT_EQ(read_file(folder.path() / "elsewhere"), "not ours to change");
  // The dangling link's target was not created through it.
  EXPECT_FALSE(fs::exists(folder.path() / "nowhere"));
  EXPECT_EQ(entries_in(folder.path()), 4u) << "no temporary name is left";
}

// Whoever waits for the file to appear must never find it empty or cut short: a marker counts
// as soon as it exists.
TEST(WriteNewPrivateFile, LeavesNoNameWhenTheContentCannotBeWritten) {
  ScratchFolder folder;
  {
    // Writes past 3 bytes fail here, so the 7-byte content cannot be written and the call must
    // report EFBIG.
    testing::FileSizeLimit full_disk(3);
    auto written = write_new_private_file(folder.path() / "job.commit", "install");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), EFBIG);
  }
  // Not even a partial file or a temporary name survives the failure.
  EXPECT_EQ(entries_in(folder.path()), 0u);
}

TEST(RemoveFileIfIdentical, RemovesOnlyTheFileItWasGiven) {
  ScratchFolder folder;
  const fs::path marker = folder.path() / "job.ready";
  auto held = File::create_private_with(marker, "ready");
  ASSERT_TRUE(held.has_value());
  const auto mine = held->identity();
  ASSERT_TRUE(mine.has_value());
  // The identity from the open file matches the one read from the name.
  EXPECT_EQ(entry_identity(marker), mine);

  // Another writer's file under the same name stays.
  fs::remove(marker);
  write_file(marker, "ready");
  // A new file under the same name has another identity, so it stays.
  EXPECT_EQ(remove_file_if_identical(marker, *mine), false);
  EXPECT_TRUE(fs::exists(marker));

  fs::remove(marker);
  EXPECT_EQ(remove_file_if_identical(marker, *mine), false) << "a missing name is nothing to remove";

  auto again = File::create_private_with(marker, "ready");
  ASSERT_TRUE(again.has_value());
  // Only a name carrying exactly the identity passed in is removed.
  EXPECT_EQ(remove_file_if_identical(marker, *again->identity()), true);
  EXPECT_FALSE(fs::exists(marker));
}

// Opens with the own-file rules and reads everything, passing on the open's error code.
std::expected<std::string, OsErrorCode> read_own_file(const fs::path& path) {
  auto file = File::open_own_for_reading(path);
  if (!file) return std::unexpected(file.error());
  return file->read_to_end();
}

TEST(ReadOwnFile, ReadsOnlyARegularFileAtTheNameItself) {
  ScratchFolder folder;
  write_file(folder.path() / "job.json", "content");
  fs::create_symlink(folder.path() / "job.json", folder.path() / "link.json");
  ASSERT_EQ(::mkfifo((folder.path() / "pipe.json").c_str(), 0600), 0);
  fs::create_directory(folder.path() / "folder.json");

  EXPECT_EQ(read_own_file(folder.path() / "job.json"), "content");
  // ELOOP: a link at the name is refused rather than followed.
  EXPECT_EQ(read_own_file(folder.path() / "link.json"), std::unexpected(ELOOP));
  EXPECT_EQ(read_own_file(folder.path() / "pipe.json"), std::unexpected(EINVAL));
  // EINVAL for both the pipe and the folder: anything but a regular file is refused.
  EXPECT_EQ(read_own_file(folder.path() / "folder.json"), std::unexpected(EINVAL));
  EXPECT_EQ(read_own_file(folder.path() / "missing.json"), std::unexpected(ENOENT));
}

TEST(FileStatus, TellsFilesFromFoldersAndFollowsLinks) {
  ScratchFolder folder;
  write_file(folder.path() / "file", "");
  fs::create_directory(folder.path() / "folder");
  fs::create_symlink(folder.path() / "file", folder.path() / "link");
  fs::create_symlink(folder.path() / "nowhere", folder.path() / "dangling");

  struct Case {
    const char* name;
    bool exists;
    bool regular;
  };
  // A link counts as its target, so a dangling link neither exists nor is regular.
  for (const Case& c : {Case{"file", true, true}, Case{"folder", true, false}, Case{"link", true, true},
                        Case{"dangling", false, false}, Case{"missing", false, false}}) {
    EXPECT_EQ(platform::entry_exists(folder.path() / c.name), c.exists) << c.name;
    EXPECT_EQ(platform::regular_file_exists(folder.path() / c.name), c.regular) << c.name;
  }
}

TEST(FileStatus, CountsOnlyTheAnswersOfAHeldFileAsLocked) {
  for (const int code : {EACCES, EPERM, EBUSY, ETXTBSY}) EXPECT_TRUE(is_locked_file_error(code)) << code;
  // Missing names, wrong kinds, cross-device moves and a full disk do not clear by waiting, so
  // they do not count as locked.
  for (const int code : {ENOENT, ENOTDIR, EISDIR, EXDEV, ENOSPC}) EXPECT_FALSE(is_locked_file_error(code)) << code;
}

}  // namespace
}  // namespace gravenholt::platform

/*
 * Checks the launch log's line format, its rotation past one mebibyte, and how a failed write or a
 * failed rotation is reported to standard error. Each case writes into its own scratch folder.
 */
#include "src/launch_log/launch_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "tests/support/scratch_folder.h"

namespace gravenholt {
namespace {


TEST(LaunchLog, WritesOneLinePerEntryWithCarriageReturnsAndLineFeedsEscaped) {
  ScratchFolder folder;
  // The data folder does not exist yet, so the append has to create it, including the "missing"
  // level.
  const auto data = folder.path() / "missing" / "data";
  append_launch_log(data, "a\r\nb\tc\\d");
  // An empty message still gets a full line: the prefix, the pid and one trailing space.
  append_launch_log(data, "");
  const std::string pid = std::to_string(::getpid());
  // The prefix is 13 digits of epoch milliseconds, the launcher version and the pid. A backslash
  // is doubled, CR and LF become the two-character escapes \r and \n, and a tab stays raw.
  const std::regex expected("\\[[0-9]{13} UTC epoch ms\\] launcher=0\\.7\\.0 pid=" + pid +
                            " a\\\\r\\\\nb\tc\\\\d\n"
                            "\\[[0-9]{13} UTC epoch ms\\] launcher=0\\.7\\.0 pid=" + pid + " \n");
  const std::string log = read_file(data / "launcher-launch.log");
  EXPECT_TRUE(std::regex_match(log, expected)) << log;
}

TEST(LaunchLog, RotatesOnlyPastOneMebibyte) {
  // 1'048'576 is the last size that is not rotated; one byte more triggers rotation.
  for (const std::uintmax_t size : {std::uintmax_t{1'048'576}, std::uintmax_t{1'048'577}}) {
    ScratchFolder folder;
    const auto current = folder.path() / "launcher-launch.log";
    const auto previous = folder.path() / "launcher-launch.previous.log";
    // The previous log holds six bytes, so a size of 6 shows it was left alone.
    std::ofstream(previous) << "oldest";
    std::ofstream(current) << std::string(size, 'x');
    append_launch_log(folder.path(), "next");
    const bool rotated = size > 1'048'576;
    EXPECT_EQ(std::filesystem::file_size(previous), rotated ? size : 6u) << size;
    const auto current_size = std::filesystem::file_size(current);
    // After a rotation the current log holds only the new short line; without one it still holds
    // the full mebibyte.
    EXPECT_EQ(current_size < 100, rotated) << size;
  }
}

TEST(LaunchLog, AFailureGoesToStandardErrorOnly) {
  ScratchFolder folder;
  // A regular file used as the data folder makes folder creation fail with ENOTDIR.
  std::ofstream(folder.path() / "file") << "x";
  ::testing::internal::CaptureStderr();
  append_launch_log(folder.path() / "file", "lost");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Cannot write launch diagnostics: Not a directory (os error 20)\n");
}

TEST(LaunchLog, AFailedRotationWritesNothingAndIsTriedAgain) {
  ScratchFolder folder;
  const auto current = folder.path() / "launcher-launch.log";
  const auto previous = folder.path() / "launcher-launch.previous.log";
  // A non-empty folder at the previous log's name makes the rotation fail.
  std::filesystem::create_directories(previous / "blocker");  // a folder with content cannot be removed
  std::ofstream(current) << std::string(1'048'577, 'x');
  ::testing::internal::CaptureStderr();
  append_launch_log(folder.path(), "lost");
  EXPECT_TRUE(::testing::internal::GetCapturedStderr().starts_with("Cannot write launch diagnostics: "));
  // The failed rotation left the current log as it was, with nothing appended.
  EXPECT_EQ(std::filesystem::file_size(current), 1'048'577u);
  std::filesystem::remove_all(previous);
  // With the blocker gone, the next append rotates the oversized log and then writes its own line.
  append_launch_log(folder.path(), "kept");
  EXPECT_EQ(std::filesystem::file_size(previous), 1'048'577u);
  EXPECT_NE(read_file(current).find(" kept\n"), std::string::npos);
}

}  // namespace
}  // namespace gravenholt

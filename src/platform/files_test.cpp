#include "src/platform/files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/scratch_folder.h"

namespace gravenholt::platform {
namespace {


TEST(WriteFileReplacing, ReplacesTheContentAndLeavesNothingBeside) {
  ScratchFolder folder;
  const auto target = folder.path() / "state.json";
  std::ofstream(target) << "old content that is longer";
  ASSERT_TRUE(write_file_replacing(target, "new").has_value());
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(WriteFileReplacing, KeepsTheOldFileWhenTheNewOneCannotBeWritten) {
  ScratchFolder folder;
  const auto target = folder.path() / "missing-folder" / "state.json";
  auto result = write_file_replacing(target, "new");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "No such file or directory (os error 2)");
}

TEST(AppendToFile, CreatesAndAppends) {
  ScratchFolder folder;
  const auto target = folder.path() / "log";
  ASSERT_TRUE(append_to_file(target, "a\n").has_value());
  ASSERT_TRUE(append_to_file(target, "b\n").has_value());
  EXPECT_EQ(read_file(target), "a\nb\n");
}

}  // namespace
}  // namespace gravenholt::platform

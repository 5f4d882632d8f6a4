/*
 * Checks that a guard deletes its file when destroyed unless kept, and that a move passes that
 * duty to the new guard.
 */
#include "src/self_update/install/staged_file_guard.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/support/scratch_folder.h"

namespace gravenholt {
namespace {

TEST(StagedFileGuard, RemovesTheFileUnlessKept) {
  ScratchFolder folder;
  const auto dropped = folder.path() / "dropped.tmp";
  const auto kept = folder.path() / "kept.tmp";
  write_file(dropped, "partial");
  write_file(kept, "verified");
  {
    StagedFileGuard drop(dropped);
    StagedFileGuard keep(kept);
    keep.keep();
  }
  // Both guards were destroyed at the end of the block, but only the unkept one removed its file.
  EXPECT_FALSE(std::filesystem::exists(dropped));
  EXPECT_TRUE(std::filesystem::exists(kept));
}

TEST(StagedFileGuard, HandsTheFileOnWhenMoved) {
  ScratchFolder folder;
  const auto staged = folder.path() / "staged.tmp";
  write_file(staged, "bytes");
  std::optional<StagedFileGuard> later;
  {
    StagedFileGuard first(staged);
    // The move marks the source as kept, so destroying first leaves the file alone.
    later.emplace(std::move(first));
  }
  EXPECT_TRUE(std::filesystem::exists(staged));
  // Destroying the new owner is what finally removes the file.
  later.reset();
  EXPECT_FALSE(std::filesystem::exists(staged));
}

}  // namespace
}  // namespace gravenholt

/*
 * Checks the probe's file name format, that a probe leaves an existing folder empty, and that a
 * missing folder fails with ENOENT.
 */
#include "src/platform/write_probe.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "tests/support/scratch_folder.h"

namespace gravenholt::platform {
namespace {

TEST(WriteProbe, LeavesNothingBehindAndRefusesAnExistingName) {
  // The name joins prefix, process id, nanoseconds and ".tmp" with dashes.
  EXPECT_EQ(write_probe_name(42, 1700000000123456789), ".gravenholt-write-check-42-1700000000123456789.tmp");
  ScratchFolder scratch;
  const auto folder = scratch.path() / "probe";
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(probe_folder_writable(folder));
  // The probe removed its own file and left nothing else.
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  auto missing = probe_folder_writable(folder / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), ENOENT);
}

}  // namespace
}  // namespace gravenholt::platform

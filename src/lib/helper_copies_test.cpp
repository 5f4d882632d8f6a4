/*
 * Checks the name rule against near-miss names and confirms that the sweep removes only matching
 * files. A folder with a helper's name survives, and a missing folder is passed over.
 */
#include "src/lib/helper_copies.h"

#include <gtest/gtest.h>

#include "tests/support/scratch_folder.h"

#include <fstream>

namespace gravenholt {
namespace {

TEST(HelperCopies, RemovesOnlyExactHelperNames) {
  // Each name is paired with whether it is a helper copy. A 20-digit run still matches, while case
  // changes, a space, letters or extra suffixes do not.
  const std::pair<std::string_view, bool> names[] = {
      {"launcher-update-helper-1234.exe", true},
      {"launcher-update-helper-0.exe", true},
      {"launcher-update-helper-12345678901234567890.exe", true},
      {"launcher-update-helper-.exe", false},
      {"launcher-update-helper-12a.exe", false},
      {"launcher-update-helper- 1.exe", false},
      {"launcher-update-helper-1.EXE", false},
      {"Launcher-Update-Helper-1.exe", false},
      {"launcher-update-helper-1.exe.bak", false},
      {"xlauncher-update-helper-1.exe", false},
      {"launcher-state.json", false},
  };
  ScratchFolder scratch;
  const auto folder = scratch.path() / "helper-copies";
  std::filesystem::create_directories(folder);
  for (const auto& [name, helper] : names) {
    EXPECT_EQ(is_helper_copy_name(name), helper) << name;
    // Every name is also created as a file, so the sweep can be checked against the same table.
    std::ofstream(folder / name) << "x";
  }
  // A folder of a helper's name is no helper copy.
  std::filesystem::create_directory(folder / "launcher-update-helper-77.exe");

  remove_helper_copies(folder);

  // Matching files must be gone and all others still present.
  for (const auto& [name, helper] : names) EXPECT_EQ(std::filesystem::exists(folder / name), !helper) << name;
  EXPECT_TRUE(std::filesystem::is_directory(folder / "launcher-update-helper-77.exe"));
  remove_helper_copies(folder / "missing");  // passed over silently
}

}  // namespace
}  // namespace gravenholt

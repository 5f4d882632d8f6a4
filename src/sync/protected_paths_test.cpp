/*
 * Checks is_protected_path against a fixed own name, and against the file name of the running test
 * program.
 */
#include "src/sync/protected_paths.h"

#include <gtest/gtest.h>

namespace gravenholt {
namespace {

TEST(IsProtectedPath, CoversTheUpdatersOwnNamesAtTheTopOnly) {
  const std::optional<std::string> own_name = "my-renamed-updater.exe";
  struct Case {
    std::string_view path;
    bool protected_path;
  };
  // The cases pin the rules: the archive folder matches at any depth, other names only at the top,
  // A-Z case is ignored, and a versioned updater name counts only with its ".tmp" ending.
  const Case cases[] = {
      {"updaterarchive", true},
      {"UpdaterArchive/old/gravenholt-updater.exe", true},
      {"updaterarchive.zip", false},
      {"updaterarchive2/a", false},
      {"My-Renamed-Updater.EXE", true},
      {"system/my-renamed-updater.exe", false},
      {"gravenholt-updater.exe", true},
      {"Gravenholt-Launcher_old.exe", true},
      {"gravenholt-launcher_tmp.exe", true},
      {"gravenholt-updater.v1.2.3.4242.tmp", true},
      {"gravenholt-updater.v1.2.3.4242", false},
      {"gravenholt-updater.tmp", false},
      {"system/gravenholt-updater.exe", false},
      {"system\\gravenholt-updater.exe", false},
      {"l2.exe", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_protected_path(c.path, own_name), c.protected_path) << c.path;
  // With no own name known, the renamed program's file is no longer protected.
  EXPECT_FALSE(is_protected_path("my-renamed-updater.exe", std::nullopt));
}

TEST(IsProtectedPath, KnowsTheRunningProgramsName) {
  const auto own_name = folded_own_file_name();
  ASSERT_TRUE(own_name.has_value());
  // Needs the running program's path to be readable, or the assertion above stops the test.
  EXPECT_TRUE(is_protected_path(*own_name));
  EXPECT_FALSE(is_protected_path("system/" + *own_name));
}

}  // namespace
}  // namespace gravenholt

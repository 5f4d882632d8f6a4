/*
 * Pairs updater paths with either the expected backup path or the expected error text, covering a
 * name without an extension, a stem with an inner dot, missing file names, and a bare name with no
 * folder.
 */
#include "src/self_update/helper_process/updater_paths.h"

#include <gtest/gtest.h>

namespace gravenholt {
namespace {

TEST(BackupPathFor, ReplacesTheLastExtensionBesideTheUpdater) {
  const struct {
    std::string updater;
    std::string outcome;
  } cases[] = {
      {"/games/gravenholt/gravenholt-updater.exe", "/games/gravenholt/gravenholt-updater_tmp.exe"},
      {"/games/gravenholt/updater", "/games/gravenholt/updater_tmp.exe"},
      {"/games/gravenholt/updater.v2.exe", "/games/gravenholt/updater.v2_tmp.exe"},
      {"/games/gravenholt/", "Launcher filename is missing"},
      {"/", "Launcher filename is missing"},
      {"/games/..", "Launcher filename is missing"},
      {"gravenholt-updater.exe", "Cannot locate updater folder"},
  };
  for (const auto& [updater, outcome] : cases) {
    const auto backup = backup_path_for(updater);
    // The error text stands in for the path on failure.
    EXPECT_EQ(backup ? backup->string() : backup.error(), outcome) << updater;
  }
}

}  // namespace
}  // namespace gravenholt

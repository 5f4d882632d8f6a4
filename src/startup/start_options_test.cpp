/*
 * Checks `parse_start_options` against a table of command lines covering flag position, case and
 * exact matching, then checks `relaunch_arguments` on good and bad text and the automatic-update
 * skip flag on its own.
 */
#include "src/startup/start_options.h"

#include <gtest/gtest.h>

namespace gravenholt {
namespace {

TEST(StartOptions, TellsTheModesApart) {
  struct Case {
    std::vector<std::string> args;
    std::optional<HelperMode> helper;
    std::optional<std::string> job;
    // `skip` is the expected `skip_name_migration`.
    bool smoke, prepare, attempted, skip;
  };
  const Case cases[] = {
      {{"/g/u.exe"}, std::nullopt, std::nullopt, false, false, false, false},
      {{"/g/u.exe", "--launcher-update-helper"}, HelperMode::UpdateHelper, std::nullopt, false, false, false, false},
      {{"/g/u.exe", "--launcher-update-helper", "job.json"}, HelperMode::UpdateHelper, "job.json", false, false, false, false},
      {{"/g/u.exe", "--updater-rename-helper", "j"}, HelperMode::RenameHelper, "j", false, false, false, false},
      // A helper flag anywhere but first is ignored.
      {{"/g/u.exe", "x", "--launcher-update-helper"}, std::nullopt, std::nullopt, false, false, false, false},
      {{"--launcher-update-helper"}, std::nullopt, std::nullopt, false, false, false, false},
      {{"/g/u.exe", "--Launcher-Update-Helper"}, std::nullopt, std::nullopt, false, false, false, false},
      {{"/g/u.exe", "a", "--webview-smoke-test", "--skip-name-migration"}, std::nullopt, std::nullopt, true, false, false, true},
      {{"/g/u.exe", "--prepare-runtime-only", "--folder-elevation-attempted"}, std::nullopt, std::nullopt, false, true, true, false},
      // The program path is not one of the process's own arguments for the relaunch mark.
      {{"--folder-elevation-attempted"}, std::nullopt, std::nullopt, false, false, false, false},
      {{"/g/u.exe", "--folder-elevation-attempted=1"}, std::nullopt, std::nullopt, false, false, false, false},
  };
  for (const auto& c : cases) {
    const auto options = parse_start_options(c.args);
    // No case in the table carries the automatic-update flag, so it must be false throughout; the
    // last argument labels each failure.
    EXPECT_FALSE(options.skip_automatic_update) << c.args.back();
    const std::string where = c.args.back();
    EXPECT_EQ(options.helper.has_value(), c.helper.has_value()) << where;
    // Mode and job file are compared only when both sides have a helper, because a difference in
    // presence has already been reported.
    if (options.helper && c.helper) {
      EXPECT_EQ(options.helper->mode, *c.helper) << where;
      EXPECT_EQ(options.helper->job_file, c.job) << where;
    }
    EXPECT_EQ(options.smoke_test, c.smoke) << where;
    EXPECT_EQ(options.prepare_runtime_only, c.prepare) << where;
    EXPECT_EQ(options.elevation_attempted, c.attempted) << where;
    EXPECT_EQ(options.skip_name_migration, c.skip) << where;
  }
}

TEST(StartOptions, RelaunchKeepsTheArgumentsAndMarksTheAttempt) {
  const std::vector<std::string> args{"/g/u.exe", "--skip-name-migration", "x y"};
  EXPECT_EQ(relaunch_arguments(args),
            (std::vector<std::string>{"--skip-name-migration", "x y", "--folder-elevation-attempted"}));
  // A lone Latin-1 byte is not valid UTF-8, so the relaunch must refuse it.
  const std::vector<std::string> bad{"/g/u.exe", "caf\xe9"};
  EXPECT_FALSE(relaunch_arguments(bad));
}

TEST(StartOptions, SkipsOnlyTheAutomaticInstallationWhenTheHelperSaysSo) {
  EXPECT_TRUE(parse_start_options(std::vector<std::string>{"/g/u.exe", "--skip-automatic-update"}).skip_automatic_update);
  // Unlike the helper flags, this flag counts in any position, though still only with its exact
  // case.
  EXPECT_TRUE(parse_start_options(std::vector<std::string>{"/g/u.exe", "x", "--skip-automatic-update"}).skip_automatic_update);
  EXPECT_FALSE(parse_start_options(std::vector<std::string>{"/g/u.exe", "--Skip-Automatic-Update"}).skip_automatic_update);
}

}  // namespace
}  // namespace gravenholt

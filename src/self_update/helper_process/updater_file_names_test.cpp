/*
 * Checks that each name builder's output is accepted by its own recogniser, and pins exact
 * spellings with worked values, so changing only one side fails. Also checks backup_path_for's
 * errors and that it strips only the last extension.
 */
#include "src/self_update/helper_process/updater_file_names.h"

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
    // On failure the error text stands where the path would, so one outcome column covers both.
    EXPECT_EQ(backup ? backup->string() : backup.error(), outcome) << updater;
  }
}

// Each name is written and recognised from one spelling: what the update and the name migration
// write is what the start-up's sweep and the sync recognise as theirs.
TEST(UpdaterFileNames, RecogniseWhatTheUpdaterWrites) {
  // Above 64 bits, so decimal_text must print the full 128 bits: 2^64 + 7 = 18446744073709551623,
  // the digits in the expected names.
  const Uint128 nonce = (Uint128{1} << 64) + 7;
  for (const std::string_view stem : updater_file_stems) {
    const std::string program = std::string(stem) + ".exe";
    SCOPED_TRACE(program);
    EXPECT_TRUE(is_updater_program_name(program));
    // The backup name must also count as a program name, so the sync never takes it.
    EXPECT_TRUE(is_updater_program_name(backup_path_for("/game/" + program)->filename().string()));
    const std::string staged = staged_download_file_name(stem, "1.2.3-rc.1", 4242).string();
    EXPECT_EQ(staged, std::string(stem) + ".v1.2.3-rc.1.4242.tmp");
    EXPECT_EQ(staged_download_writer(staged, stem), 4242u);
    EXPECT_TRUE(is_updater_program_name(staged));
    EXPECT_TRUE(is_set_aside_file_name(set_aside_file_name(stem, nonce).string()));
  }
  EXPECT_EQ(canonical_updater_file_name, std::string(updater_file_stems[0]) + ".exe");

  EXPECT_EQ(update_job_file_name(4242), "launcher-update-job-4242.json");
  EXPECT_EQ(rename_job_file_name(77, nonce), "updater-rename-job-77-18446744073709551623.json");
  EXPECT_EQ(staged_copy_file_name(77, 0), "updater-rename-77-0.tmp");
  // A stem with a space and parentheses is kept exactly as given.
  EXPECT_EQ(set_aside_file_name("gravenholt-updater (1)", nonce), "gravenholt-updater (1)_tmp-18446744073709551623.exe");
  const std::string staged_copy = staged_copy_file_name(4242, nonce);
  const auto migration = staged_copy_of(staged_copy);
  ASSERT_TRUE(migration.has_value()) << staged_copy;
  EXPECT_EQ(migration->pid, 4242u);
  EXPECT_EQ(rename_job_file_name(*migration), rename_job_file_name(4242, nonce));
  EXPECT_EQ(helper_copy_file_name(4242), "launcher-update-helper-4242.exe");
  // The largest pid has ten digits, and all of them are still accepted.
  EXPECT_TRUE(is_helper_copy_name(helper_copy_file_name(UINT32_MAX)));

  // A job and both of its markers must map back to the same job name, with `job` set only for the
  // job file itself.
  for (const std::string& job : {update_job_file_name(4242), rename_job_file_name(4242, nonce)}) {
    for (const std::filesystem::path& name :
         {std::filesystem::path(job), ready_marker_path(job), commit_marker_path(job)}) {
      const auto file = handover_file_of(name.string());
      ASSERT_TRUE(file.has_value()) << name;
      EXPECT_EQ(file->job_file, job) << name;
      EXPECT_EQ(file->job, name == job) << name;
      EXPECT_EQ(file->update, job == update_job_file_name(4242)) << name;
      EXPECT_EQ(file->owner.pid, 4242u) << name;
    }
  }
}

}  // namespace
}  // namespace gravenholt

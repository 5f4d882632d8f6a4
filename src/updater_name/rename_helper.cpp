/*
 * Carries out an updater rename job read from a job file: the staged updater copy is checked, the
 * parent process's commit is awaited, and the staged copy is moved onto the canonical updater
 * name. The old executable, and any file already holding the canonical name, go to temporary names
 * first, and each rename is undone in reverse order when a later one fails. The outcome is logged,
 * and while the ready marker still exists the program is restarted under its new name or, after a
 * failure, its old one. Afterwards the ready marker, the commit marker and the job file are
 * removed, whatever the outcome.
 */
#include "src/updater_name/rename_helper.h"

#include <vector>

#include "src/launch_log/bootstrap_log.h"
#include "src/launcher_install/outcome_text.h"
#include "src/launcher_install/own_job_file.h"
#include "src/launcher_install/updater_verification.h"
#include "src/platform/app_folders.h"
#include "src/platform/file_status.h"
#include "src/platform/files.h"
#include "src/platform/os_error.h"
#include "src/platform/process.h"
#include "src/updater_name/canonical_name.h"
#include "src/updater_name/name_migration.h"

namespace gravenholt {
namespace {

namespace fs = std::filesystem;

using Migration = std::expected<fs::path, std::string>;

// Returns an unexpected string, which converts to any std::expected with a string error, so each
// helper below can return it.
std::unexpected<std::string> failure(std::string message) { return std::unexpected(std::move(message)); }

std::string os_text(platform::OsErrorCode code) { return platform::os_error_text(code); }

// Paths are validated before the hash, so a job with wrong paths fails without reading the staged
// file.
std::expected<void, std::string> checked_staged_copy(const RenameJob& job) {
  if (auto canonical = validate_rename_job(job); !canonical) return failure(canonical.error());
  return verify_staged_updater(job.staged, job.sha256);
}

// Steps 10 to 14: the renames, each undone in reverse order when a later one fails.
Migration move_to_canonical_name(const RenameJob& job, const fs::path& canonical, const fs::path& temp_original,
                                 const fs::path& temp_displaced, const RenameRetry& retry) {
  // Decided once before any rename; every undo step below relies on this value.
  const bool displaced = platform::entry_exists(canonical);
  if (displaced) {
    // The canonical name is freed first so the staged copy can take it.
    if (auto moved = rename_with_retry(canonical, temp_displaced, retry); !moved)
      return failure("Cannot stage existing updater: " + os_text(moved.error()));
  }
  if (auto moved = rename_with_retry(job.source, temp_original, retry); !moved) {
    // The source could not be moved, so the displaced updater goes back under the canonical name
    // before reporting.
    if (displaced) {
      if (auto back = rename_with_retry(temp_displaced, canonical, retry); !back)
        return failure("Cannot restore existing updater from " + temp_displaced.string() + ": " + os_text(back.error()));
    }
    return failure("Cannot stage old executable name: " + os_text(moved.error()));
  }
  if (auto placed = rename_with_retry(job.staged, canonical, retry); !placed) {
    // Undo in reverse order: the old executable returns to its own name first, then the displaced
    // updater to the canonical name.
    if (auto back = rename_with_retry(temp_original, job.source, retry); !back)
      return failure("Migration failed (" + os_text(placed.error()) + "); restore " + temp_original.string() +
                     " manually: " + os_text(back.error()));
    if (displaced) {
      if (auto back = rename_with_retry(temp_displaced, canonical, retry); !back)
        return failure("Restore existing updater from " + temp_displaced.string() + " manually: " +
                       os_text(back.error()));
    }
    return failure("Migration failed; original executable restored: " + os_text(placed.error()));
  }
  // Reached only after all three renames have succeeded; a failed removal returns an error even
  // though the staged copy already holds the canonical name.
  if (auto removed = platform::remove_file_if_present(temp_original); !removed)
    return failure("Cannot remove temporary original updater: " + os_text(removed.error()));
  if (displaced) {
    if (auto removed = platform::remove_file_if_present(temp_displaced); !removed)
      return failure("Cannot remove temporary displaced updater: " + os_text(removed.error()));
  }
  return canonical;
}

Migration migrate(const RenameJob& job, const fs::path& ready_marker, const RenameHelperSettings& settings) {
  // Checking before the handshake means a job that is already invalid is not waited on.
  if (auto checked = checked_staged_copy(job); !checked) return failure(checked.error());
  if (auto committed = await_parent_commit(job.pid, ready_marker, settings.handshake); !committed)
    return failure(committed.error());
  // The parent has ended: look again at what it left.
  auto canonical = validate_rename_job(job);
  if (!canonical) return canonical;
  if (auto verified = verify_staged_updater(job.staged, job.sha256); !verified) return failure(verified.error());

  auto temp_original = temp_updater_path(job, false);
  if (!temp_original) return temp_original;
  auto temp_displaced = temp_updater_path(job, true);
  if (!temp_displaced) return temp_displaced;
  // Both temporary names come from the nonce; a leftover file at either name stops the migration
  // before any rename.
  if (platform::entry_exists(*temp_original) || platform::entry_exists(*temp_displaced))
    return failure("Migration temporary file already exists");
  return move_to_canonical_name(job, *canonical, *temp_original, *temp_displaced, settings.rename);
}

std::string describe_migration(const Migration& outcome) {
  // Gives Ok("path") for a success and Err("message") for a failure, each quoted with
  // quoted_for_debug.
  if (outcome) return "Ok(" + quoted_for_debug(outcome->string()) + ")";
  return "Err(" + quoted_for_debug(outcome.error()) + ")";
}

// After a success the program starts under its new name; after a failure under its old one,
// when it is still there, told not to try the move again at this start.
void restart_program(const RenameJob& job, const Migration& outcome, const RenameHelperSettings& settings) {
  // A copy, so the skip flag is never added to the job's own arguments.
  std::vector<std::string> arguments = job.args;
  if (!outcome) arguments.emplace_back(skip_name_migration_flag);
  const fs::path program = outcome ? *outcome : job.source;
  // After a failure the program is started only when the old executable is still a regular file;
  // otherwise nothing is started.
  if (outcome || platform::regular_file_exists(job.source)) {
    auto started = platform::spawn_detached(program, arguments, job.source.parent_path());
    if (!started) settings.log("Cannot restart renamed updater: " + started.error().text);
  }
  // Runs on both paths, whether or not a restart was attempted.
  platform::remove_file_if_present(job.staged);
}

}  // namespace

std::expected<fs::path, std::string> validate_rename_job(const RenameJob& job) {
  // Per the message below, canonical_updater_path gives no path when the source already has the
  // canonical name, and there is then nothing to move.
  auto canonical = canonical_updater_path(job.source);
  if (!canonical) return failure("Updater already has its canonical name");
  const fs::path expected_staged = job.source.parent_path() / staged_copy_file_name(job.pid, job.nonce);
  // The staged copy must sit in the source's folder under the name built from the job's pid and
  // nonce, and the source path must be absolute.
  if (!job.source.is_absolute() || job.staged != expected_staged) return failure("Invalid updater migration paths");
  return std::move(*canonical);
}

std::expected<fs::path, std::string> temp_updater_path(const RenameJob& job, bool displaced) {
  if (!job.source.has_parent_path()) return failure("Missing updater folder");
  const fs::path name = job.source.filename();
  if (name.empty() || name == "." || name == "..") return failure("Missing executable name");
  // With a nonce of 42, a source folder/old.exe becomes folder/old_tmp-42.exe; for the displaced
  // updater, the stem of canonical_updater_file_name takes the place of "old".
  const std::string suffix = "_tmp-" + decimal_text(job.nonce) + ".exe";
  if (displaced) return job.source.parent_path() / (fs::path(canonical_updater_file_name).stem().string() + suffix);
  fs::path temporary = job.source.stem();
  temporary += suffix;
  return job.source.parent_path() / temporary;
}

void run_rename_helper(const fs::path& job_file) {
  // The settings for a real run: the system's app data folder, with messages going to the
  // bootstrap log.
  RenameHelperSettings settings;
  settings.app_data_folder = platform::app_data_folder();
  settings.log = append_bootstrap_log;
  run_rename_helper(job_file, settings);
}

void run_rename_helper(const fs::path& job_file, const RenameHelperSettings& settings) {
  const auto job = read_own_job(job_file, settings.app_data_folder, read_rename_job);
  // When the job cannot be read, nothing is migrated or removed, so the job file stays.
  if (!job) return;
  const fs::path ready_marker = ready_marker_path(job_file);

  const Migration outcome = migrate(*job, ready_marker, settings);
  settings.log("Updater name migration: " + describe_migration(outcome));
  // The restart depends on the ready marker still being present after the migration.
  if (platform::regular_file_exists(ready_marker)) restart_program(*job, outcome, settings);

  // Cleanup runs whatever the outcome, so a job is carried out at most once.
  platform::remove_file_if_present(ready_marker);
  platform::remove_file_if_present(commit_marker_path(job_file));
  platform::remove_file_if_present(job_file);
}

}  // namespace gravenholt

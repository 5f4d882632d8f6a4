#include "src/self_update/name_migration/rename_helper.h"

#include <vector>

#include "src/launch_log/bootstrap_log.h"
#include "src/self_update/helper_process/outcome_text.h"
#include "src/self_update/helper_process/own_job_file.h"
#include "src/self_update/helper_process/program_hold.h"
#include "src/self_update/helper_process/set_aside.h"
#include "src/self_update/helper_process/updater_file_names.h"
#include "src/self_update/helper_process/updater_verification.h"
#include "src/platform/app_folders.h"
#include "src/platform/file_status.h"
#include "src/platform/files.h"
#include "src/platform/leftover_hold.h"
#include "src/platform/os_error.h"
#include "src/platform/process.h"
#include "src/self_update/name_migration/canonical_name.h"
#include "src/self_update/name_migration/name_migration.h"

namespace gravenholt {
namespace {

namespace fs = std::filesystem;

using Migration = std::expected<fs::path, std::string>;

// How a migration ended: the outcome that the log shows, and the canonical path once the
// program stands there, also when a set-aside file could not be removed afterwards.
struct MigrationEnd {
  Migration outcome;
  std::optional<fs::path> moved_to;
};

MigrationEnd failed(std::string message) { return {std::unexpected(std::move(message)), std::nullopt}; }

std::unexpected<std::string> failure(std::string message) { return std::unexpected(std::move(message)); }

std::string os_text(platform::OsErrorCode code) { return platform::os_error_text(code); }

[[nodiscard]] std::expected<void, std::string> checked_staged_copy(const RenameJob& job) {
  if (auto canonical = validate_rename_job(job); !canonical) return failure(canonical.error());
  return verify_staged_updater(job.staged, job.sha256);
}

// Sets the program, and a file already under the canonical name, aside, puts the staged copy
// under the canonical name and drops the old program's names; a failed step undoes the earlier
// ones in reverse order.
MigrationEnd move_to_canonical_name(const RenameJob& job, const fs::path& canonical, const fs::path& temp_original,
                                    const fs::path& temp_displaced, const RenameHelperSettings& settings) {
  const RenameRetry& retry = settings.rename;
  const RemoveFile& remove = settings.remove_set_aside;
  const bool displaced = platform::entry_exists(canonical);
  if (displaced) {
    if (auto kept = set_aside(canonical, temp_displaced, retry); !kept)
      return failed("Cannot stage existing updater: " + os_text(kept.error()));
  }
  if (auto kept = set_aside(job.source, temp_original, retry); !kept) {
    if (displaced) {
      if (auto back = put_back(temp_displaced, canonical, retry, remove); !back)
        return failed("Cannot restore existing updater from " + temp_displaced.string() + ": " + os_text(back.error()));
    }
    return failed("Cannot stage old executable name: " + os_text(kept.error()));
  }
  if (auto placed = rename_with_retry(job.staged, canonical, retry); !placed) {
    if (auto back = put_back(temp_original, job.source, retry, remove); !back)
      return failed("Migration failed (" + os_text(placed.error()) + "); restore " + temp_original.string() +
                    " manually: " + os_text(back.error()));
    if (displaced) {
      if (auto back = put_back(temp_displaced, canonical, retry, remove); !back)
        return failed("Restore existing updater from " + temp_displaced.string() + " manually: " +
                      os_text(back.error()));
    }
    return failed("Migration failed; original executable restored: " + os_text(placed.error()));
  }
  // The old program's own name goes first: until the last of its names has gone it is whole.
  auto removed = still_stands_under(temp_original, job.source) ? remove(job.source)
                                                               : std::expected<void, platform::OsErrorCode>();
  if (removed) removed = remove(temp_original);
  if (!removed) return {failure("Cannot remove temporary original updater: " + os_text(removed.error())), canonical};
  if (displaced) {
    if (auto gone = remove(temp_displaced); !gone)
      return {failure("Cannot remove temporary displaced updater: " + os_text(gone.error())), canonical};
  }
  return {canonical, canonical};
}

// A file already under the canonical name is set aside as well, and so held too, unless it is
// the program itself under a second name, which its own hold covers.
std::expected<ProgramHold, std::string> hold_file_under_canonical_name(const fs::path& canonical,
                                                                       const ProgramHold& program,
                                                                       const HandshakeTimings& timings) {
  if (program && platform::still_named(*program, canonical).value_or(false)) return ProgramHold();
  return hold_program(canonical, timings.other_change_limit);
}

MigrationEnd migrate(const RenameJob& job, HelperHandshake& handshake, const RenameHelperSettings& settings) {
  if (auto checked = checked_staged_copy(job); !checked) return failed(checked.error());
  if (auto committed = handshake.await_parent_commit(job.pid, settings.handshake); !committed)
    return failed(committed.error());
  // The parent has ended: look again at what it left.
  auto canonical = validate_rename_job(job);
  if (!canonical) return {canonical, std::nullopt};
  if (auto verified = verify_staged_updater(job.staged, job.sha256); !verified) return failed(verified.error());

  auto temp_original = temp_updater_path(job, false);
  if (!temp_original) return {temp_original, std::nullopt};
  auto temp_displaced = temp_updater_path(job, true);
  if (!temp_displaced) return {temp_displaced, std::nullopt};
  if (platform::entry_exists(*temp_original) || platform::entry_exists(*temp_displaced))
    return failed("Migration temporary file already exists");
  // Both held until the move is done, the canonical name last: an update helper holds one name
  // and a rename helper takes the canonical name after its own, so no two helpers wait for each
  // other.
  const auto held = handshake.hold_parent_program(settings.handshake);
  if (!held) return failed(held.error());
  const auto displaced_held = hold_file_under_canonical_name(*canonical, *held, settings.handshake);
  if (!displaced_held) return failed(displaced_held.error());
  return move_to_canonical_name(job, *canonical, *temp_original, *temp_displaced, settings);
}

std::string describe_migration(const Migration& outcome) {
  if (outcome) return "Ok(" + quoted_for_debug(outcome->string()) + ")";
  return "Err(" + quoted_for_debug(outcome.error()) + ")";
}

// Once the program stands under its canonical name it starts there, also when a set-aside file
// stayed behind; otherwise under its old name, when that is still there, told not to try the
// move again at this start.
void restart_program(const RenameJob& job, const MigrationEnd& end, const RenameHelperSettings& settings) {
  std::vector<std::string> arguments = job.args;
  if (!end.moved_to) arguments.emplace_back(skip_name_migration_flag);
  if (end.moved_to || platform::regular_file_exists(job.source)) {
    auto started = platform::spawn_detached(end.moved_to.value_or(job.source), arguments, job.source.parent_path());
    if (!started) settings.log("Cannot restart renamed updater: " + started.error().text);
  }
  (void)platform::remove_file_if_present(job.staged);
}

}  // namespace

std::expected<fs::path, std::string> validate_rename_job(const RenameJob& job) {
  auto canonical = canonical_updater_path(job.source);
  if (!canonical) return failure("Updater already has its canonical name");
  const fs::path expected_staged = job.source.parent_path() / staged_copy_file_name(job.pid, job.nonce);
  if (!job.source.is_absolute() || job.staged != expected_staged) return failure("Invalid updater migration paths");
  return std::move(*canonical);
}

std::expected<fs::path, std::string> temp_updater_path(const RenameJob& job, bool displaced) {
  if (!job.source.has_parent_path()) return failure("Missing updater folder");
  const fs::path name = job.source.filename();
  if (name.empty() || name == "." || name == "..") return failure("Missing executable name");
  const fs::path stem = displaced ? fs::path(canonical_updater_file_name).stem() : job.source.stem();
  return job.source.parent_path() / set_aside_file_name(stem, job.nonce);
}

int run_rename_helper(const fs::path& job_file) {
  RenameHelperSettings settings;
  settings.app_data_folder = platform::app_data_folder();
  settings.log = append_bootstrap_log;
  return run_rename_helper(job_file, settings);
}

int run_rename_helper(const fs::path& job_file, const RenameHelperSettings& settings) {
  auto own = read_own_job(job_file, settings.app_data_folder, read_rename_job);
  if (!own) {
    settings.log("Updater name migration: " + describe_migration(std::unexpected(own.error())));
    return refused_job_exit_code;
  }
  const RenameJob& job = own->job;

  // Taken before the parent can learn that the helper is ready, what stands at the source is the
  // program the parent runs.
  HelperHandshake handshake(job_file, std::move(own->file), job.source, platform::entry_identity(job.source));
  const MigrationEnd end = migrate(job, handshake, settings);
  settings.log("Updater name migration: " + describe_migration(end.outcome));
  // The job file goes first: the program's start removes a staged copy only once no job names it.
  const bool restart = handshake.committed();
  handshake.clear_up();
  if (restart) restart_program(job, end, settings);
  return 0;
}

}  // namespace gravenholt

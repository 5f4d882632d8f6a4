#include "src/self_update/install/update_helper.h"

#include <vector>

#include "src/launch_log/launch_log.h"
#include "src/self_update/helper_process/outcome_text.h"
#include "src/self_update/helper_process/set_aside.h"
#include "src/self_update/helper_process/own_job_file.h"
#include "src/self_update/helper_process/update_job.h"
#include "src/self_update/helper_process/updater_file_names.h"
#include "src/self_update/helper_process/updater_verification.h"
#include "src/platform/app_folders.h"
#include "src/platform/file_status.h"
#include "src/platform/files.h"
#include "src/platform/os_error.h"
#include "src/platform/process.h"

namespace gravenholt {
namespace {

namespace fs = std::filesystem;

using Outcome = std::expected<void, std::string>;

constexpr std::string_view invalid_paths_message = "Invalid launcher replacement paths";

Outcome failure(std::string message) { return std::unexpected(std::move(message)); }

std::string os_text(platform::OsErrorCode code) { return platform::os_error_text(code); }

// A path's folder: the path without its last component; a root or an empty path has none.
std::optional<fs::path> folder_of(const fs::path& path) {
  if (path.empty() || path == path.root_path()) return std::nullopt;
  return path.parent_path();
}

Outcome check_replacement_paths(const Job& job) {
  if (job.target == job.staged) return failure(std::string(invalid_paths_message));
  auto expected_backup = backup_path_for(job.target);
  if (!expected_backup) return failure(expected_backup.error());
  if (job.backup != *expected_backup) return failure(std::string(invalid_paths_message));
  if (folder_of(job.target) != folder_of(job.staged)) return failure(std::string(invalid_paths_message));
  return {};
}

// The new program takes over the old one's permission bits, so that it can be started the way
// the old one was.
[[nodiscard]] std::expected<void, platform::OsErrorCode> put_new_updater_in_place(const Job& job, const RenameRetry& retry) {
  if (auto bits = platform::copy_permission_bits(job.backup, job.staged); !bits) return bits;
  return rename_with_retry(job.staged, job.target, retry);
}

Outcome replace_updater(const Job& job, HelperHandshake& handshake, const UpdateHelperSettings& settings) {
  if (auto verified = verify_staged_updater(job.staged, job.sha256); !verified) return verified;
  if (auto committed = handshake.await_parent_commit(job.pid, settings.handshake); !committed) return committed;
  if (auto paths = check_replacement_paths(job); !paths) return paths;
  if (auto verified = verify_staged_updater(job.staged, job.sha256); !verified) return verified;
  // Held until the new program is in place or the old one back: a backup that another helper
  // makes while it replaces the program is gone again by then.
  const auto held = handshake.hold_parent_program(settings.handshake);
  if (!held) return failure(held.error());
  if (platform::entry_exists(job.backup))
    return failure("Temporary updater recovery file already exists; resolve the previous update first.");

  if (auto backed_up = set_aside(job.target, job.backup, settings.rename); !backed_up)
    return failure("Cannot back up the updater: " + os_text(backed_up.error()));
  if (auto placed = put_new_updater_in_place(job, settings.rename); !placed) {
    auto restored = put_back(job.backup, job.target, settings.rename, settings.remove_backup);
    if (restored) return failure("Replacement failed; original updater restored: " + os_text(placed.error()));
    return failure("Replacement failed (" + os_text(placed.error()) + "); restore " + job.backup.string() +
                   " manually (" + os_text(restored.error()) + ")");
  }
  if (auto removed = settings.remove_backup(job.backup); !removed)
    return failure("Updater replaced but temporary original could not be removed: " + os_text(removed.error()));
  return {};
}

// By the name the player started, so that a program started through a link starts through it
// again; a name that no longer leads to the updater's file is passed over for the file itself.
void restart_updater(const Job& job) {
  if (!platform::entry_exists(job.target)) return;
  const fs::path& program = platform::same_entry(job.restart, job.target) ? job.restart : job.target;
  auto started =
      platform::spawn_detached(program, {std::string(skip_automatic_update_flag)}, job.target.parent_path());
  append_launch_log(job.app_data, "Launcher restart: " + (started ? std::string("started") : started.error().text));
}

}  // namespace

int run_update_helper(std::span<const std::string> args) {
  UpdateHelperSettings settings;
  settings.app_data_folder = platform::app_data_folder();
  return run_update_helper(args, settings);
}

int run_update_helper(std::span<const std::string> args, const UpdateHelperSettings& settings) {
  if (args.size() < 3) return 0;
  const fs::path job_file = args[2];
  auto own = read_own_job(job_file, settings.app_data_folder, read_update_job);
  if (!own) {
    // The parent tells the player to look into this log for why its helper ended.
    if (settings.app_data_folder)
      append_launch_log(*settings.app_data_folder, "Launcher replacement result: " + describe_outcome(std::unexpected(own.error())));
    return refused_job_exit_code;
  }
  const Job& job = own->job;

  HelperHandshake handshake(job_file, std::move(own->file), job.target, job.target_identity);
  const Outcome outcome = replace_updater(job, handshake, settings);
  append_launch_log(job.app_data, "Launcher replacement result: " + describe_outcome(outcome));
  // Only after this helper's own hand-shake: while the parent may still run, never committed, or
  // committed to another helper, nothing is started. The job file goes first: the updater's
  // start removes a staged download that failed only once no job names it any more.
  const bool restart = handshake.committed();
  handshake.clear_up();
  if (restart) restart_updater(job);
  return 0;
}

}  // namespace gravenholt

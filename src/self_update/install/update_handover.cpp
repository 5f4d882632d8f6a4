/*
 * Turns a verified download into an update job and hands it to a helper copy of the program
 * through hand_over_to_helper, with the wording below for each failure. The staged file is kept
 * only after the helper has committed. The launch log, status and exit request come after that
 * too. Every earlier return leaves the file to the caller's guard, which removes it.
 */
#include "src/self_update/install/update_handover.h"

#include "src/launch_log/launch_log.h"
#include "src/self_update/install/download_and_stage.h"
#include "src/self_update/helper_process/helper_copies.h"
#include "src/self_update/install/update_helper.h"
#include "src/self_update/helper_process/update_job.h"
#include "src/self_update/helper_process/updater_file_names.h"
#include "src/platform/process_info.h"
#include "src/state/state_view.h"

namespace gravenholt {
namespace {

std::string exited_before_installation(const std::string& exit_status) {
  return "Updater helper exited before installation (" + exit_status + "). See launcher-launch.log.";
}

// Stopping reports installation_abandoned, the same text the download loop returns when the
// program ends.
constexpr HandoverWording update_wording{
    .copy_failed = "Cannot prepare updater helper: ",
    .start_failed = "Cannot start updater helper: ",
    .exited_early = exited_before_installation,
    .not_ready = "Updater helper did not become ready; the original updater remains running.",
    // Uncommitted, the helper replaces nothing; the staged file goes with its guard.
    .stopped = installation_abandoned,
};

}  // namespace

std::expected<void, std::string> hand_over_to_update_helper(AppHandle& app, LauncherState& state,
                                                            const VerifiedUpdate& update, StagedFileGuard& staged,
                                                            const HelperWaitTimings& ready_wait) {
  // If the backup path cannot be derived, the function fails before anything is written.
  auto backup = backup_path_for(update.program);
  if (!backup) return std::unexpected(backup.error());
  const std::uint32_t pid = platform::current_process_id();
  const std::filesystem::path& data = state.data_folder();
  // The job carries the program's identity from when the update was decided, so the helper can
  // tell whether the file there has changed.
  const Job job{.pid = pid,
                .target = update.program,
                .staged = staged.path(),
                .backup = *backup,
                .sha256 = update.sha256,
                .app_data = data,
                .target_identity = update.program_identity,
                .restart = update.restart};
  auto bytes = write_update_job(job);
  if (!bytes) return std::unexpected(bytes.error());
  // The helper copy and the job file are named by this process id inside the data folder.
  const HelperHandover handover{.program = update.program,
                                .helper = data / helper_copy_file_name(pid),
                                .mode_flag = update_helper_flag,
                                .job_file = data / update_job_file_name(pid),
                                .job = std::move(*bytes),
                                .commit = "install"};
  // The program's end token lets a wait for the helper stop with the abandonment text.
  if (auto handed = hand_over_to_helper(handover, update_wording, ready_wait, state.program_end()); !handed) return handed;

  // The file must be kept before the exit, or the guard would delete the very file the helper is
  // to install.
  staged.keep();
  append_launch_log(data, "Launcher update verified: version=" + update.version + "; closing for replacement");
  set_status(app, state, "Restarting the updater...");
  app.exit(0);
  return {};
}

}  // namespace gravenholt

#include "src/self_update/install/update_handover.h"

#include "src/launch_log/launch_log.h"
#include "src/self_update/install/download_and_stage.h"
#include "src/self_update/helper_process/helper_copies.h"
#include "src/self_update/helper_process/helper_folder.h"
#include "src/self_update/install/update_helper.h"
#include "src/self_update/helper_process/update_job.h"
#include "src/self_update/install/updater_paths.h"
#include "src/platform/file_copy.h"
#include "src/platform/file_status.h"
#include "src/platform/files.h"
#include "src/platform/os_error.h"
#include "src/platform/process.h"
#include "src/platform/process_info.h"
#include "src/state/state_view.h"

namespace gravenholt {
namespace {

namespace fs = std::filesystem;

using Step = std::expected<void, std::string>;

// Markers left by an earlier hand-over of a process with the same id must not pass for this
// helper's; a folder at such a name cannot be removed and stops the hand-over.
Step remove_leftover(const fs::path& marker) {
  if (!platform::entry_exists(marker)) return {};
  if (auto removed = platform::remove_file_if_present(marker); !removed) return platform::os_failure(removed.error());
  return {};
}

// The job file is written new: a name that something else prepared is removed, never written through.
Step write_job_file(const Job& job, const fs::path& job_file) {
  auto bytes = write_update_job(job);
  if (!bytes) return std::unexpected(bytes.error());
  if (auto removed = platform::remove_file_if_present(job_file); !removed) return platform::os_failure(removed.error());
  if (auto written = platform::write_new_private_file(job_file, *bytes); !written) return platform::os_failure(written.error());
  return {};
}

Step wait_until_ready(platform::GameProcess& helper, const fs::path& ready_marker, const HelperWaitTimings& timings,
                      std::stop_token stop) {
  const auto outcome = wait_for_helper_ready(helper, ready_marker, timings, stop);
  if (!outcome) return std::unexpected(outcome.error());
  if (outcome->how == HelperWait::Ended)
    return std::unexpected("Updater helper exited before installation (" + describe_exit_status(outcome->exit_code) +
                           "). See launcher-launch.log.");
  // Uncommitted, the helper replaces nothing; the staged file goes with its guard.
  if (outcome->how == HelperWait::NotReady && stop.stop_requested())
    return std::unexpected(std::string(installation_abandoned));
  if (outcome->how == HelperWait::NotReady)
    return std::unexpected(std::string("Updater helper did not become ready; the original updater remains running."));
  return {};
}

Step commit_when_ready(platform::GameProcess& helper, const fs::path& ready_marker, const fs::path& commit_marker,
                       const HelperWaitTimings& timings, std::stop_token stop) {
  if (auto ready_seen = wait_until_ready(helper, ready_marker, timings, stop); !ready_seen) return ready_seen;
  if (auto committed = platform::write_new_private_file(commit_marker, "install"); !committed)
    return platform::os_failure(committed.error());
  return {};
}

}  // namespace

std::expected<void, std::string> hand_over_to_update_helper(AppHandle& app, LauncherState& state,
                                                            const VerifiedUpdate& update, StagedFileGuard& staged,
                                                            const HelperWaitTimings& ready_wait) {
  auto backup = backup_path_for(update.program);
  if (!backup) return std::unexpected(backup.error());
  const std::uint32_t pid = platform::current_process_id();
  const fs::path& data = state.data_folder();
  const Job job{.pid = pid,
                .target = update.program,
                .staged = staged.path(),
                .backup = *backup,
                .sha256 = update.sha256,
                .app_data = data};
  const fs::path helper = data / helper_copy_file_name(pid);
  const fs::path job_file = data / update_job_file_name(pid);
  const fs::path ready = ready_marker_path(job_file);
  const fs::path commit = commit_marker_path(ready);

  if (auto removed = remove_leftover(ready); !removed) return removed;
  if (auto removed = remove_leftover(commit); !removed) return removed;
  if (auto safe = check_helper_folder(data); !safe) return safe;
  if (auto copied = platform::copy_file_replacing(update.program, helper); !copied)
    return std::unexpected("Cannot prepare updater helper: " + platform::os_error_text(copied.error()));
  if (auto written = write_job_file(job, job_file); !written) return written;
  // The job file's path goes to the helper as the bytes it is, so that the helper opens exactly it.
  auto started = platform::spawn_detached(helper, {std::string(update_helper_flag), job_file.string()}, data);
  if (!started) return std::unexpected("Cannot start updater helper: " + started.error().text);
  if (auto committed = commit_when_ready(*started, ready, commit, ready_wait, state.program_end()); !committed) {
    abandon_helper(*started, job_file);
    return committed;
  }

  staged.keep();
  append_launch_log(data, "Launcher update verified: version=" + update.version + "; closing for replacement");
  set_status(app, state, "Restarting the updater...");
  app.exit(0);
  return {};
}

}  // namespace gravenholt

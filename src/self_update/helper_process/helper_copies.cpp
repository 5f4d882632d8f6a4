#include "src/self_update/helper_process/helper_copies.h"

#include <array>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>

#include "src/self_update/helper_process/rename_job.h"
#include "src/self_update/helper_process/update_job.h"
#include "src/self_update/helper_process/updater_file_names.h"
#include "src/self_update/helper_process/updater_verification.h"
#include "src/platform/file_status.h"
#include "src/platform/files.h"
#include "src/platform/leftover_hold.h"

namespace gravenholt {
namespace {

namespace fs = std::filesystem;

void remove_unless_folder(const fs::path& path) {
  std::error_code error;
  if (fs::is_directory(fs::symlink_status(path, error))) return;
  (void)platform::remove_file_if_present(path);
}

// Calls `visit` with every name in `folder`; an unreadable folder has none.
template <typename Visit>
void for_each_name(const fs::path& folder, Visit visit) {
  std::error_code error;
  fs::directory_iterator entry(folder, error);
  for (; !error && entry != fs::directory_iterator(); entry.increment(error)) visit(entry->path().filename().string());
}

// The staged file that a job names, when it bears the name that the job's writer gives it: beside
// the program that the job is about, with the job's process id (and nonce).
std::optional<fs::path> staged_file_of(const HandoverFile& file, std::string_view bytes) {
  if (file.update) {
    const auto job = read_update_job(bytes);
    if (!job || job->pid != file.owner.pid || job->staged.parent_path() != job->target.parent_path() ||
        staged_download_writer(job->staged.filename().string(), job->target.stem().string()) != file.owner.pid)
      return std::nullopt;
    return job->staged;
  }
  const auto job = read_rename_job(bytes);
  if (!job || job->pid != file.owner.pid || decimal_text(job->nonce) != file.owner.nonce ||
      job->staged != job->source.parent_path() / staged_copy_file_name(job->pid, job->nonce))
    return std::nullopt;
  return job->staged;
}

// The parent locks its job file for sharing from before the name appears until its helper is
// ready, and the helper from before it is ready until its end, however either ends: a job file
// that nobody holds is left over, whichever process once had its id and whatever runs under that
// id now. It goes, under an exclusive lock that keeps a helper from taking it meanwhile, with its
// markers and the staged file it names. True while somebody holds it.
bool remove_job_unless_held(const fs::path& path, const HandoverFile& file) {
  auto job = platform::File::open_own_for_reading(path);
  if (!job) return false;
  const auto free = job->try_lock_exclusive();
  if (!free || !*free) return true;
  if (const auto bytes = job->read_to_end()) {
    if (const auto staged = staged_file_of(file, *bytes)) remove_unless_folder(*staged);
  }
  for (const fs::path& marker : {ready_marker_path(path), commit_marker_path(path)}) remove_unless_folder(marker);
  if (const auto identity = job->identity()) (void)platform::remove_file_if_identical(path, *identity);
  return false;
}

// Removes the job files that nobody works on any more and the markers of job files that are
// gone; true when a job file remains that somebody works on.
bool remove_abandoned_jobs(const fs::path& data_folder) {
  bool held = false;
  for_each_name(data_folder, [&](const std::string& name) {
    if (const auto file = handover_file_of(name); file && file->job)
      held = remove_job_unless_held(data_folder / name, *file) || held;
  });
  // A helper writes its ready marker only beside a job file, and removes it before its job file.
  for_each_name(data_folder, [&](const std::string& name) {
    const auto file = handover_file_of(name);
    if (file && !file->job && !platform::name_exists(data_folder / file->job_file))
      remove_unless_folder(data_folder / name);
  });
  return held;
}

// Whether a file is the running program's own file, as a download would be verified. The
// running program is read once, and only when a leftover asks.
class WholeProgramCheck {
 public:
  explicit WholeProgramCheck(fs::path running_image) : running_image_(std::move(running_image)) {}

  bool is_whole(const fs::path& file) {
    if (!running_digest_) running_digest_ = sha256_of_file(running_image_);
    return *running_digest_ && verify_staged_updater(file, **running_digest_);
  }

 private:
  fs::path running_image_;
  std::optional<std::expected<std::string, std::string>> running_digest_;
};

// An update that was ended after it had set the old program aside leaves it under the backup
// name, where it stops every later update. Once no helper works on any job and the file under
// the program's name is whole, the backup goes.
void remove_backup_of_whole_program(const fs::path& program, WholeProgramCheck& whole) {
  const auto backup = backup_path_for(program);
  if (backup && platform::name_exists(*backup) && whole.is_whole(program)) remove_unless_folder(*backup);
}

// A file beside the program that an update or a name migration stages, or the temporary file of
// a copy: it goes unless its writer holds it or a job file names it for its helper.
bool abandoned_beside_program(const std::string& name, std::span<const std::string> stems, const fs::path& data_folder) {
  if (const auto owner = platform::unique_sibling_owner(name); owner && staged_copy_of(owner->target_name)) return true;
  if (const auto migration = staged_copy_of(name))
    return !platform::name_exists(data_folder / rename_job_file_name(*migration));
  for (const std::string& stem : stems) {
    if (stem.empty()) continue;
    if (const auto pid = staged_download_writer(name, stem))
      return !platform::name_exists(data_folder / update_job_file_name(*pid));
  }
  return false;
}

// A rename helper ended between its steps leaves programs set aside. Once no helper works on any
// job and the program under the canonical name is whole, the names set aside beside it go: each
// is a whole program no longer in use.
void remove_set_aside_programs(const fs::path& program, WholeProgramCheck& whole) {
  const fs::path canonical = program.parent_path() / canonical_updater_file_name;
  std::optional<bool> canonical_is_whole;
  for_each_name(program.parent_path(), [&](const std::string& name) {
    if (!is_set_aside_file_name(name)) return;
    if (!canonical_is_whole) canonical_is_whole = whole.is_whole(canonical);
    if (*canonical_is_whole) (void)platform::remove_file_unless_held(program.parent_path() / name);
  });
}

}  // namespace

void remove_helper_copies(const std::filesystem::path& data_folder) {
  for_each_name(data_folder, [&](const std::string& name) {
    if (is_helper_copy_name(name)) (void)platform::remove_file_unless_held(data_folder / name);
  });
}

void remove_abandoned_update_files(const fs::path& program, const fs::path& running_image,
                                   const fs::path& data_folder) {
  const bool helper_at_work = remove_abandoned_jobs(data_folder);
  if (!helper_at_work) {
    WholeProgramCheck whole(running_image);
    remove_backup_of_whole_program(program, whole);
    remove_set_aside_programs(program, whole);
  }
  for_each_name(data_folder, [&](const std::string& name) {
    const auto owner = platform::unique_sibling_owner(name);
    if (owner && (is_helper_copy_name(owner->target_name) || handover_file_of(owner->target_name)))
      (void)platform::remove_file_unless_held(data_folder / name);
  });
  const std::array<std::string, 3> stems{program.stem().string(), std::string(updater_file_stems[0]),
                                         std::string(updater_file_stems[1])};
  const fs::path folder = program.parent_path();
  for_each_name(folder, [&](const std::string& name) {
    if (abandoned_beside_program(name, stems, data_folder)) (void)platform::remove_file_unless_held(folder / name);
  });
}

}  // namespace gravenholt

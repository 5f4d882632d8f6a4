#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "src/platform/files.h"
#include "src/platform/leftover_hold.h"
#include "src/platform/os_error.h"

namespace gravenholt {

// How a helper ends that refused the job it was started with: its parent reports the helper's
// early end with this code, and the helper's log says why.
inline constexpr int refused_job_exit_code = 1;

// A job as a helper read it, with its file held open and locked for sharing for the helper's
// whole life: the start-up sweep leaves a job file alone while anybody holds it, and the helper
// removes that file at its end, never one that a later attempt wrote under the same name.
template <typename Job>
struct OwnJob {
  Job job;
  platform::File file;
};

// The job a helper was started with, when its file lies in the application data folder itself,
// is this user's own regular file and holds a record `read` accepts; otherwise why it is refused,
// in the reader's words. A helper never acts on a job that another user could have placed or
// pointed elsewhere, nor on one that the start-up sweep is removing.
template <typename Job>
std::expected<OwnJob<Job>, std::string> read_own_job(const std::filesystem::path& job_file,
                                                     const std::optional<std::filesystem::path>& app_data_folder,
                                                     std::expected<Job, std::string> (*read)(std::string_view)) {
  const auto refused = [&](std::string_view why) {
    return std::unexpected("Refused the job file " + job_file.string() + ": " + std::string(why));
  };
  if (!app_data_folder || job_file.parent_path() != *app_data_folder)
    return refused("it does not lie in the application data folder");
  auto file = platform::File::open_own_for_reading(job_file);
  if (!file) return refused(platform::os_error_text(file.error()));
  const auto locked = file->try_lock_shared();
  if (!locked) return refused(platform::os_error_text(locked.error()));
  // Locked, the file is ours to work on only while its name still stands for it.
  if (!*locked || !platform::still_named(*file, job_file).value_or(false)) return refused("it was removed as left over");
  auto bytes = file->read_to_end();
  if (!bytes) return refused(platform::os_error_text(bytes.error()));
  auto job = read(*bytes);
  if (!job) return refused(job.error());
  return OwnJob<Job>{std::move(*job), std::move(*file)};
}

}  // namespace gravenholt

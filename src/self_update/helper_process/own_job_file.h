#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "src/platform/files.h"

namespace gravenholt {

// A job as a helper read it, with its file held open: the helper removes that file at its end,
// never one that a later attempt wrote under the same name.
template <typename Job>
struct OwnJob {
  Job job;
  platform::File file;
};

// The job a helper was started with, when its file lies in the application data folder itself,
// is this user's own regular file and holds a record `read` accepts; none otherwise. A helper
// never acts on a job that another user could have placed or pointed elsewhere.
template <typename Job>
std::optional<OwnJob<Job>> read_own_job(const std::filesystem::path& job_file,
                                        const std::optional<std::filesystem::path>& app_data_folder,
                                        std::expected<Job, std::string> (*read)(std::string_view)) {
  if (!app_data_folder || job_file.parent_path() != *app_data_folder) return std::nullopt;
  auto file = platform::File::open_own_for_reading(job_file);
  if (!file) return std::nullopt;
  auto bytes = file->read_to_end();
  if (!bytes) return std::nullopt;
  auto job = read(*bytes);
  if (!job) return std::nullopt;
  return OwnJob<Job>{std::move(*job), std::move(*file)};
}

}  // namespace gravenholt

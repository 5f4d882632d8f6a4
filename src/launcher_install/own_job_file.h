#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "src/platform/files.h"

namespace gravenholt {

// The job a helper was started with, when its file lies in the application data folder itself,
// is this user's own regular file and holds a record `read` accepts; none otherwise. A helper
// never acts on a job that another user could have placed or pointed elsewhere.
template <typename Job>
std::optional<Job> read_own_job(const std::filesystem::path& job_file,
                                const std::optional<std::filesystem::path>& app_data_folder,
                                std::expected<Job, std::string> (*read)(std::string_view)) {
  if (!app_data_folder || job_file.parent_path() != *app_data_folder) return std::nullopt;
  auto bytes = platform::read_own_file(job_file);
  if (!bytes) return std::nullopt;
  auto job = read(*bytes);
  if (!job) return std::nullopt;
  return std::move(*job);
}

}  // namespace gravenholt

#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "src/platform/files.h"

namespace gravenholt {

// What the update helper is asked to do: replace `target` by the verified `staged` download,
// keeping the old file at `backup` meanwhile, once process `pid` has ended, and start the
// updater again by `restart`.
struct Job {
  std::uint32_t pid = 0;
  std::filesystem::path target;  // the running program's file, links resolved
  std::filesystem::path staged;
  std::filesystem::path backup;
  std::string sha256;  // as the release document published it, either letter case
  std::filesystem::path app_data;  // the folder of the job file and of the diagnostics log
  // The file that stood at `target` when the parent decided to replace it, before its download:
  // a file that stands there later was put there by someone else, perhaps a newer release.
  platform::FileIdentity target_identity;
  // The name the player started the updater by: `target` itself, or a link that leads to it.
  std::filesystem::path restart;

  bool operator==(const Job&) const = default;
};

// The job as compact JSON, keys in declared order; fails for a path that is not UTF-8 text.
[[nodiscard]] std::expected<std::string, std::string> write_update_job(const Job& job);

// A job from the whole content of its file.
[[nodiscard]] std::expected<Job, std::string> read_update_job(std::string_view bytes);

}  // namespace gravenholt

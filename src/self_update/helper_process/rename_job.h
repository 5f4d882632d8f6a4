#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "src/self_update/helper_process/job_json.h"

namespace gravenholt {

// What the rename helper is asked to do: once process `pid` has ended, put its copy `staged` of
// the program `source` in place under the canonical name and start it again with `args`.
struct RenameJob {
  std::uint32_t pid = 0;
  std::filesystem::path source;
  std::filesystem::path staged;  // "updater-rename-{pid}-{nonce}.tmp" beside `source`
  std::string sha256;            // of `source`, lower case
  Uint128 nonce = 0;             // the parent's clock in nanoseconds; keeps this migration's names apart
  std::vector<std::string> args;  // the parent's arguments after its program path

  bool operator==(const RenameJob&) const = default;
};

// The job as compact JSON, keys in declared order; fails for a path that is not UTF-8 text.
[[nodiscard]] std::expected<std::string, std::string> write_rename_job(const RenameJob& job);

// A job from the whole content of its file.
[[nodiscard]] std::expected<RenameJob, std::string> read_rename_job(std::string_view bytes);

}  // namespace gravenholt

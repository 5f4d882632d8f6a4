#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>

#include "src/platform/files.h"

namespace gravenholt {

using RenameFile = std::function<std::expected<void, platform::OsErrorCode>(const std::filesystem::path& from,
                                                                            const std::filesystem::path& to)>;

using RemoveFile = std::function<std::expected<void, platform::OsErrorCode>(const std::filesystem::path& path)>;

// A program file may stay held for a moment after its process has ended; renames of program
// files are retried while the system answers that the file is held.
struct RenameRetry {
  int attempts = 21;
  std::chrono::milliseconds pause{250};
  RenameFile rename = platform::rename_replacing;
  // How a program file is given a second name (set_aside).
  RenameFile add_name = platform::add_name;
};

// Renames `from` to `to`, replacing an existing `to`; the error of the last attempt.
[[nodiscard]] std::expected<void, platform::OsErrorCode> rename_with_retry(const std::filesystem::path& from,
                                                                           const std::filesystem::path& to,
                                                                           const RenameRetry& retry = {});

}  // namespace gravenholt

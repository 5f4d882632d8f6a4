#pragma once

#include <cerrno>
#include <expected>
#include <filesystem>

#include "src/self_update/helper_process/rename_with_retry.h"

namespace gravenholt::testing {

// A program file that another process holds for a while: the first `refusals` renames of it are
// answered with `code`, as the system answers meanwhile, and later ones rename for real; renames
// of other files go through at once. It must outlive the renames it answers.
struct HeldFile {
  std::filesystem::path path = {};  // empty: every file is held
  int refusals = 0;
  platform::OsErrorCode code = EBUSY;
  int attempts = 0;  // renames of the held file, refused or not
  int refused = 0;

  RenameFile rename() {
    return [this](const std::filesystem::path& from,
                  const std::filesystem::path& to) -> std::expected<void, platform::OsErrorCode> {
      if (path.empty() || from == path) {
        ++attempts;
        if (refused < refusals) {
          ++refused;
          return std::unexpected(code);
        }
      }
      return platform::rename_replacing(from, to);
    };
  }
};

}  // namespace gravenholt::testing

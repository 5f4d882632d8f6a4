#pragma once

#include <expected>
#include <filesystem>

#include "src/platform/files.h"

namespace gravenholt::platform {

// Copies `from` to `to`, replacing a file or link already at `to`, with `from`'s permission
// bits. `to` only ever holds the old file or the whole copy: the bytes go to a new file in the
// target's folder, reach the disk, and are renamed over it. The copy, and the new file before
// it, are held (leftover_hold.h) from their start: the copy comes back open for reading and stays
// held until the caller lets it go, and nothing stays open for writing, so that it can be run.
[[nodiscard]] std::expected<File, OsErrorCode> copy_file_replacing(const std::filesystem::path& from,
                                                                   const std::filesystem::path& to);

}  // namespace gravenholt::platform

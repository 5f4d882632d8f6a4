#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>

#include "src/platform/files.h"

namespace gravenholt::platform {

// Whoever replaces the file that a name stands for, by renaming another file over the name or
// moving the file away, first locks the file that stands there and holds it from its look at
// that file until the replacement is done: two that would replace one name take turns, and the
// second looks only once the first is done. The lock is File's exclusive one. The one before may
// have put another file under the name while the second waited, so once a lock is taken the name
// is checked to stand for the locked file still, and otherwise the file it stands for now is
// locked instead.

// The file at `path`, open and locked. Waits while somebody else holds a lock of it, up to
// `limit` in all, then fails with ETIMEDOUT. None where nothing or a link stands at `path`: a
// link is replaced as a link, and the file it leads to is not the name's.
[[nodiscard]] std::expected<std::optional<File>, OsErrorCode> lock_for_replacement(const std::filesystem::path& path,
                                                                                  std::chrono::milliseconds limit);

}  // namespace gravenholt::platform
